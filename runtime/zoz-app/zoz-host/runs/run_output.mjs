// A run's output: split into lines, kept in a bounded log (the last 2,000 lines or
// 256 KiB) and handed on in batches, one per 100 ms, each at most 64 KiB.
const LOG_LINES = 2000;
const LOG_BYTES = 256 * 1024;
const BATCH_MS = 100;
const BATCH_BYTES = 64 * 1024;

// onBatch(lines) is called with every line, in order; onLine(line) at once.
export function createRunOutput({ onBatch, onLine = () => {} }) {
  const log = [];
  let logBytes = 0;
  let partial = "";
  let pending = [];
  let timer = null;

  const keep = (line) => {
    log.push(line);
    logBytes += Buffer.byteLength(line) + 1;
    while (log.length > LOG_LINES || (logBytes > LOG_BYTES && log.length > 1)) logBytes -= Buffer.byteLength(log.shift()) + 1;
  };
  const flush = () => {
    timer = null;
    let batch = [];
    let bytes = 0;
    for (const line of pending) {
      const size = Buffer.byteLength(line) + 1;
      if (batch.length > 0 && bytes + size > BATCH_BYTES) {
        onBatch(batch);
        batch = [];
        bytes = 0;
      }
      batch.push(line);
      bytes += size;
    }
    pending = [];
    if (batch.length > 0) onBatch(batch);
  };
  const add = (line) => {
    keep(line);
    pending.push(line);
    onLine(line);
    timer ??= setTimeout(flush, BATCH_MS);
  };

  return {
    write(text) {
      const parts = (partial + text).split(/\r?\n/);
      partial = parts.pop();
      for (const line of parts) add(line);
    },
    // The output ended: its last unfinished line counts, and nothing waits.
    end() {
      if (partial !== "") add(partial);
      partial = "";
      if (timer) clearTimeout(timer);
      flush();
    },
    tail: () => log.join("\n"),
  };
}
