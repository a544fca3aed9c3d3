// The line reader: whatever the chunks a child's output arrives in, each line comes
// out once, as the text UTF-8 decoding gives it and as the bytes it was read from.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EventEmitter } from "node:events";
import { readLines } from "../zoz-host/line_reader.mjs";

function linesOf(chunks, cap) {
  const stream = new EventEmitter();
  const lines = [];
  readLines(stream, {
    onLine: (text, bytes) => lines.push({ text, bytes: Buffer.from(bytes) }),
    onOverlong: () => lines.push("dropped"),
    cap,
  });
  for (const chunk of chunks) stream.emit("data", chunk);
  stream.emit("end");
  return lines;
}

// Each line of `output`, read in one go.
function expected(output) {
  const parts = [];
  let start = 0;
  for (let end = output.indexOf(10); end !== -1; end = output.indexOf(10, start)) {
    parts.push(output.subarray(start, end));
    start = end + 1;
  }
  if (start < output.length) parts.push(output.subarray(start));
  return parts.map((part) => {
    const bytes = part.at(-1) === 13 ? part.subarray(0, -1) : part;
    return { text: bytes.toString("utf8"), bytes: Buffer.from(bytes) };
  });
}

const outputs = {
  ascii: Buffer.from('{"a":1}\n{"b":"two"}\r\n\nlast without an end'),
  "multibyte characters": Buffer.from('{"t":"é"}\n{"t":"😀 ü"}\nplain\n'),
  "bytes that are not UTF-8": Buffer.concat([
    Buffer.from("ok\n"),
    Buffer.from([0xff, 0x41, 0xe2, 0x82, 0x0a, 0xc3]),
    Buffer.from("\n\r\n"),
  ]),
};

test("every way of cutting an output into two or three chunks gives the same lines", () => {
  for (const [name, output] of Object.entries(outputs)) {
    const lines = expected(output);
    for (let first = 0; first <= output.length; first += 1) {
      for (let second = first; second <= output.length; second += 1) {
        const chunks = [
          output.subarray(0, first),
          output.subarray(first, second),
          output.subarray(second),
        ].filter((chunk) => chunk.length > 0);
        assert.deepEqual(linesOf(chunks), lines, `${name}, cut at ${first} and ${second}`);
      }
    }
  }
});

test("a line over the cap is dropped once, wherever the chunks cut it", () => {
  const output = Buffer.from("short\n" + "x".repeat(40) + "\nnext\n");
  for (let cut = 0; cut <= output.length; cut += 1) {
    const chunks = [output.subarray(0, cut), output.subarray(cut)].filter((c) => c.length > 0);
    const lines = linesOf(chunks, 16).map((line) => (line === "dropped" ? line : line.text));
    assert.deepEqual(lines, ["short", "dropped", "next"], `cut at ${cut}`);
  }
});
