// The engine's output gate: what its gated streams bring in one turn of the event
// loop is bounded, however many of them flood at once, so that a request read in
// the next turn waits for no more than that.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { PassThrough } from "node:stream";
import { flushOutput, gateOnOutput, writeOutputLine } from "../zoz-host/output_gate.mjs";

const WRITERS = 16;
const BYTES_EACH = 4 * 1024 * 1024;
// Well above a turn's share and one more pipe's read, well below what sixteen full
// pipes hold.
const TURN_BOUND = 512 * 1024;

const writer = () =>
  spawn(
    process.execPath,
    [
      "-e",
      `const block = Buffer.alloc(65536, 120);
       for (let i = 0; i < ${BYTES_EACH / 65536}; ++i) require("node:fs").writeSync(1, block);`,
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );

const busy = (ms) => {
  for (const end = performance.now() + ms; performance.now() < end;);
};

test("sixteen flooding streams bring a bounded share into each turn, and all of it", async () => {
  const children = Array.from({ length: WRITERS }, writer);
  let thisTurn = 0;
  let worstTurn = 0;
  let total = 0;
  for (const child of children) {
    gateOnOutput(child.stdout);
    child.stdout.on("data", (chunk) => {
      thisTurn += chunk.length;
      total += chunk.length;
      busy(1); // a reader slower than its writers, so that every pipe fills
    });
  }
  let measuring = true;
  const turns = (async () => {
    while (measuring) {
      await new Promise((resolve) => setImmediate(resolve));
      worstTurn = Math.max(worstTurn, thisTurn);
      thisTurn = 0;
    }
  })();
  await Promise.all(children.map((child) => once(child.stdout, "close")));
  measuring = false;
  await turns;
  assert.equal(total, WRITERS * BYTES_EACH);
  assert.ok(worstTurn <= TURN_BOUND, `one turn brought ${worstTurn} bytes`);
});

// An output that takes each write, accepting them while `room` says so.
function fakeOutput(room = () => true) {
  const output = new PassThrough();
  output.writes = [];
  output.write = (bytes) => {
    output.writes.push(String(bytes));
    return room();
  };
  return output;
}
const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

test("the lines of one turn go out as one write, in order, and the next turn's in another", async () => {
  const output = fakeOutput();
  const lines = Array.from({ length: 1000 }, (_, i) => `{"n":${i}}`);
  for (const line of lines) writeOutputLine(line, output);
  assert.equal(output.writes.length, 0, "nothing before the turn ends");
  await nextTurn();
  assert.deepEqual(output.writes, [lines.join("\n") + "\n"]);
  writeOutputLine("late", output);
  flushOutput(output);
  flushOutput(output);
  await nextTurn();
  assert.deepEqual(output.writes.slice(1), ["late\n"], "flushed once, when asked");
});

test("turns of every size and form come out byte for byte", async () => {
  const output = new PassThrough();
  output.writes = [];
  output.write = (bytes) => output.writes.push(Buffer.from(bytes)) > 0;
  const long = "é😀 ".repeat(3000); // longer than a text given room unmeasured
  const turns = [
    Array.from({ length: 5000 }, (_, i) => `{"n":${i},"t":"ü"}`), // grows well past its first size
    [long, [Buffer.from('{"a":'), JSON.stringify(long), Buffer.from("}")]],
    [["", Buffer.alloc(0), "x"], "y"], // after a large turn, a tiny one
    [[Buffer.from([0xff, 0xfe]), "ok"]], // bytes go out as they are, even when not UTF-8
  ];
  const bytesOf = (line) =>
    Buffer.concat([
      ...(typeof line === "string" ? [line] : line).map((piece) => Buffer.from(piece)),
      Buffer.from("\n"),
    ]);
  for (const lines of turns) {
    for (const line of lines) writeOutputLine(line, output);
    await nextTurn();
    assert.deepEqual(output.writes.pop(), Buffer.concat(lines.map(bytesOf)));
  }
});

test("an output that backs up holds the gated streams until it drains", async () => {
  let room = false;
  const output = fakeOutput(() => room);
  const stream = new PassThrough();
  gateOnOutput(stream);
  stream.resume();
  writeOutputLine("fills it", output);
  await nextTurn();
  assert.equal(stream.isPaused(), true);
  room = true;
  output.emit("drain");
  assert.equal(stream.isPaused(), false);
  stream.destroy();
});

test("lines written just before the engine exits still go out", async () => {
  const gate = new URL("../zoz-host/output_gate.mjs", import.meta.url).href;
  const child = spawn(
    process.execPath,
    [
      "--input-type=module",
      "-e",
      `import { flushOutput, writeOutputLine } from ${JSON.stringify(gate)};
       process.on("exit", () => flushOutput());
       for (let i = 0; i < 5000; ++i) writeOutputLine("line " + i);
       process.exit(0);`,
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  let text = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    text += chunk;
  });
  await once(child, "close");
  assert.equal(text, Array.from({ length: 5000 }, (_, i) => `line ${i}\n`).join(""));
});
