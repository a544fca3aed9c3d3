// A run's output: split into lines, kept in a bounded log (the last 2,000 lines or
// 256 KiB) and handed on in batches of at most 64 KiB: in the next turn once a batch
// is full, else within 100 ms. Each chunk is scanned once: a line longer than a batch
// is ended there, with a note after its first piece, and a lone "\r" starts its line
// again (a redrawn progress bar keeps its last drawing).
import { lineSplit } from "../output_notes.mjs";
import { cutAt } from "../text_cut.mjs";

const LOG_LINES = 2000;
const LOG_BYTES = 256 * 1024;
const BATCH_MS = 100;
const BATCH_BYTES = 64 * 1024;
// Lines waiting for their batch beyond this: the writer is asked to wait until they
// have been handed on.
const PENDING_BYTES = BATCH_BYTES;
export const LINE_SPLIT = lineSplit(BATCH_BYTES);
const LINE_SPLIT_BYTES = Buffer.byteLength(LINE_SPLIT);

// onBatch(lines) is called with every line, in order; onLine(line) at once;
// onRoom() once lines that made write() answer false have gone.
export function createRunOutput({ onBatch, onLine = () => {}, onRoom = () => {} }) {
  // The log's lines from logStart on, each with its size (newline counted).
  let log = [];
  let logSizes = [];
  let logStart = 0;
  let logBytes = 0;
  let partial = "";
  let partialBytes = 0;
  let carriageReturn = false; // the last chunk ended in "\r": a "\n" may follow
  let split = false; // the current line was ended at a batch's size already
  let pending = [];
  let pendingSizes = [];
  let pendingBytes = 0;
  let waiting = false;
  let timer = null;
  let soon = null; // a full batch waits: it goes in the next turn

  const keep = (line, size) => {
    log.push(line);
    logSizes.push(size);
    logBytes += size;
    while (
      log.length - logStart > LOG_LINES ||
      (logBytes > LOG_BYTES && log.length - logStart > 1)
    ) {
      logBytes -= logSizes[logStart];
      log[logStart++] = undefined; // its text goes now, its slot at the next compaction
    }
    if (logStart >= LOG_LINES) {
      log = log.slice(logStart);
      logSizes = logSizes.slice(logStart);
      logStart = 0;
    }
  };
  const flush = () => {
    clearTimeout(timer);
    clearImmediate(soon);
    timer = null;
    soon = null;
    let from = 0;
    let bytes = 0;
    for (let at = 0; at < pending.length; at += 1) {
      const size = pendingSizes[at];
      if (at > from && bytes + size > BATCH_BYTES) {
        onBatch(pending.slice(from, at));
        from = at;
        bytes = 0;
      }
      bytes += size;
    }
    if (from < pending.length) onBatch(from === 0 ? pending : pending.slice(from));
    pending = [];
    pendingSizes = [];
    pendingBytes = 0;
    if (waiting) {
      waiting = false;
      onRoom();
    }
  };
  // `bytes`: the line's UTF-8 size.
  const add = (line, bytes) => {
    const size = bytes + 1;
    keep(line, size);
    pending.push(line);
    pendingSizes.push(size);
    pendingBytes += size;
    onLine(line);
    timer ??= setTimeout(flush, BATCH_MS);
  };
  const endPiece = () => {
    add(partial, partialBytes);
    partial = "";
    partialBytes = 0;
  };
  const endLine = () => {
    endPiece();
    split = false;
  };
  // Text without line breaks joins the current line, which ends whenever it fills a batch.
  const append = (text) => {
    while (text !== "") {
      const room = BATCH_BYTES - 1 - partialBytes;
      const size = Buffer.byteLength(text);
      if (size <= room) {
        partial += text;
        partialBytes += size;
        return;
      }
      const [head, rest] = cutAt(text, room);
      partial += head;
      partialBytes += Buffer.byteLength(head);
      endPiece();
      if (!split) add(LINE_SPLIT, LINE_SPLIT_BYTES);
      split = true;
      text = rest;
    }
  };
  const restartLine = () => {
    partial = "";
    partialBytes = 0;
    split = false;
  };

  return {
    // -> false when the writer should wait for onRoom.
    write(text) {
      if (carriageReturn) {
        carriageReturn = false;
        if (text.startsWith("\n")) {
          endLine();
          text = text.slice(1);
        } else {
          restartLine();
        }
      }
      // Line breaks: "\n", "\r\n", or a lone "\r" that starts its line again.
      let start = 0;
      let newline = text.indexOf("\n");
      let carriage = text.indexOf("\r");
      while (newline !== -1 || carriage !== -1) {
        const at = carriage === -1 || (newline !== -1 && newline < carriage) ? newline : carriage;
        const crlf = at === carriage && text.charCodeAt(at + 1) === 10;
        append(text.slice(start, at));
        start = at + (crlf ? 2 : 1);
        if (at === newline || crlf) endLine();
        else if (start === text.length) carriageReturn = true;
        else restartLine();
        if (newline !== -1 && newline < start) newline = text.indexOf("\n", start);
        if (carriage !== -1 && carriage < start) carriage = text.indexOf("\r", start);
      }
      append(text.slice(start));
      if (pendingBytes <= PENDING_BYTES) return true;
      soon ??= setImmediate(flush);
      waiting = true;
      return false;
    },
    // The output ended: its last unfinished line counts, and nothing waits.
    end() {
      if (partial !== "") endLine();
      carriageReturn = false;
      flush();
    },
    tail: () => log.slice(logStart).join("\n"),
  };
}
