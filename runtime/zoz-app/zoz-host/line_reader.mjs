// Reads a child's output as UTF-8 lines, looking at each chunk once: onLine(text, bytes)
// takes each line as text and as the bytes it was read from. A chunk of ASCII alone is
// decoded once, its lines then cut from that text. A line is kept
// up to LINE_CAP bytes: the rest of a longer one is dropped, onOverlong() is told
// once for it, and reading goes on with the next line.
import { isAscii } from "node:buffer";
import { lineDropped } from "./output_notes.mjs";

export const LINE_CAP = 4 * 1024 * 1024;
// What the reader's user says where a line was dropped.
export const LINE_DROPPED = lineDropped(LINE_CAP);

export function readLines(stream, { onLine, onOverlong, cap = LINE_CAP }) {
  let pieces = [];
  let held = 0;
  let dropping = false;
  const hold = (piece) => {
    if (dropping) return;
    if (held + piece.length > cap) {
      pieces = [];
      held = 0;
      dropping = true;
      onOverlong();
      return;
    }
    pieces.push(piece);
    held += piece.length;
  };
  // text: the whole source decoded, or null where its lines are decoded one by one.
  const take = (source, start, end, text = null) => {
    const stop = end > start && source[end - 1] === 13 ? end - 1 : end;
    const line = text === null ? source.toString("utf8", start, stop) : text.slice(start, stop);
    onLine(line, source.subarray(start, stop));
  };
  const endLine = () => {
    const line = dropping ? null : Buffer.concat(pieces, held);
    pieces = [];
    held = 0;
    dropping = false;
    if (line !== null) take(line, 0, line.length);
  };
  stream.on("data", (chunk) => {
    const text = isAscii(chunk) ? chunk.toString("latin1") : null;
    let start = 0;
    for (let end = chunk.indexOf(10); end !== -1; end = chunk.indexOf(10, start)) {
      // A line whole in this chunk is read from it without a copy.
      if (pieces.length === 0 && !dropping && end - start <= cap) {
        take(chunk, start, end, text);
      } else {
        hold(chunk.subarray(start, end));
        endLine();
      }
      start = end + 1;
    }
    if (start < chunk.length) hold(chunk.subarray(start));
  });
  stream.on("end", () => {
    if (held > 0) endLine();
  });
}
