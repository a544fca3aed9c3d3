// The engine's output gate: what its gated streams bring in one turn of the event
// loop is bounded, however many of them flood at once, so that a request read in
// the next turn waits for no more than that.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { gateOnOutput } from "../zoz-host/output_gate.mjs";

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
