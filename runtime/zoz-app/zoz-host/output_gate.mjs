// The engine's standard output, and the children's streams that wait while it is
// backed up: a host that reads slowly holds the children back, instead of the engine
// keeping what they write. A stream may be held for more than one reason; it reads
// again once none is left.
const reasons = new Map(); // stream -> Set of reasons it is held for
const gated = new Set(); // streams held while the output is backed up
let backedUp = false;
// What the gated streams may bring in one turn of the event loop, so that a request
// waits for no more than that much of a flood before it is read.
const TURN_BYTES = 256 * 1024;
let turnBytes = 0;

export function hold(stream, reason) {
  const held = reasons.get(stream) ?? new Set();
  if (held.size === 0) stream.pause();
  held.add(reason);
  reasons.set(stream, held);
}

export function release(stream, reason) {
  const held = reasons.get(stream);
  if (!held?.delete(reason) || held.size > 0) return;
  reasons.delete(stream);
  stream.resume();
}

function spendTurn(bytes) {
  if (turnBytes === 0) setImmediate(endTurn);
  turnBytes += bytes;
  if (turnBytes - bytes < TURN_BYTES && turnBytes >= TURN_BYTES)
    for (const stream of gated) hold(stream, "turn");
}

function endTurn() {
  const spent = turnBytes >= TURN_BYTES;
  turnBytes = 0;
  if (spent) for (const stream of gated) release(stream, "turn");
}

// The stream reads only while the engine's output has room, and no more than its
// share of a turn, until it ends.
export function gateOnOutput(stream) {
  gated.add(stream);
  if (backedUp) hold(stream, "output");
  if (turnBytes >= TURN_BYTES) hold(stream, "turn");
  stream.on("data", (chunk) => spendTurn(chunk.length));
  stream.once("close", () => {
    gated.delete(stream);
    reasons.delete(stream);
  });
}

// Lines written in one turn of the event loop go out as one write at its end: a
// flood of small events costs the host one wakeup per turn, not one per line.
const unwritten = new Map(); // output -> lines of this turn, in order

export function writeOutputLine(text, output = process.stdout) {
  const lines = unwritten.get(output);
  if (lines) {
    lines.push(text);
    return;
  }
  unwritten.set(output, [text]);
  setImmediate(flushOutput, output);
}

// Writes what waits for `output` now; at exit, nothing may be left behind.
export function flushOutput(output = process.stdout) {
  const lines = unwritten.get(output);
  if (!lines) return;
  unwritten.delete(output);
  lines.push("");
  if (output.write(lines.join("\n")) || backedUp) return;
  backedUp = true;
  for (const stream of gated) hold(stream, "output");
  output.once("drain", () => {
    backedUp = false;
    for (const stream of gated) release(stream, "output");
  });
}
