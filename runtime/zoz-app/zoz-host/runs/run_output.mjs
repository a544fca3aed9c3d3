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
const LINE_BREAK = /\r\n|\r|\n/g;
export const LINE_SPLIT = lineSplit(BATCH_BYTES);

// onBatch(lines) is called with every line, in order; onLine(line) at once;
// onRoom() once lines that made write() answer false have gone.
export function createRunOutput({ onBatch, onLine = () => {}, onRoom = () => {} }) {
  const log = [];
  let logBytes = 0;
  let partial = "";
  let partialBytes = 0;
  let carriageReturn = false; // the last chunk ended in "\r": a "\n" may follow
  let split = false; // the current line was ended at a batch's size already
  let pending = [];
  let pendingBytes = 0;
  let waiting = false;
  let timer = null;
  let soon = null; // a full batch waits: it goes in the next turn

  const keep = (line, size) => {
    log.push(line);
    logBytes += size;
    while (log.length > LOG_LINES || (logBytes > LOG_BYTES && log.length > 1))
      logBytes -= Buffer.byteLength(log.shift()) + 1;
  };
  const flush = () => {
    clearTimeout(timer);
    clearImmediate(soon);
    timer = null;
    soon = null;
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
    pendingBytes = 0;
    if (batch.length > 0) onBatch(batch);
    if (waiting) {
      waiting = false;
      onRoom();
    }
  };
  const add = (line) => {
    const size = Buffer.byteLength(line) + 1;
    keep(line, size);
    pending.push(line);
    pendingBytes += size;
    onLine(line);
    timer ??= setTimeout(flush, BATCH_MS);
  };
  const endPiece = () => {
    add(partial);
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
      if (!split) add(LINE_SPLIT);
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
      let start = 0;
      for (const found of text.matchAll(LINE_BREAK)) {
        append(text.slice(start, found.index));
        start = found.index + found[0].length;
        if (found[0] !== "\r") endLine();
        else if (start === text.length) carriageReturn = true;
        else restartLine();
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
    tail: () => log.join("\n"),
  };
}
