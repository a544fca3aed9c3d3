// The engine's standard output, and the children's streams that wait while it is
// backed up: a host that reads slowly holds the children back, instead of the engine
// keeping what they write. A stream may be held for more than one reason; it reads
// again once none is left.
import { GrowingBytes } from "./growing_bytes.mjs";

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
// flood of small events costs the host one wakeup per turn, not one per line. A line
// is a text or a list of pieces, texts and UTF-8 bytes, written one after the other.
const unwritten = new Map(); // output -> this turn's lines, as bytes
const lastTurnSize = new WeakMap(); // output -> how many bytes its last turn wrote
// A turn starts with room for what the last one wrote, up to this much: one large
// answer does not size the turns after it.
const TURN_ROOM_LIMIT = 1024 * 1024;
const LINE_END = 10;

export function writeOutputLine(line, output = process.stdout) {
  let turn = unwritten.get(output);
  if (!turn) {
    turn = new GrowingBytes(Math.min(lastTurnSize.get(output) ?? 0, TURN_ROOM_LIMIT));
    unwritten.set(output, turn);
    setImmediate(flushOutput, output);
  }
  if (typeof line === "string") turn.add(line);
  else for (const piece of line) turn.add(piece);
  turn.addByte(LINE_END);
}

// Writes what waits for `output` now; at exit, nothing may be left behind.
export function flushOutput(output = process.stdout) {
  const turn = unwritten.get(output);
  if (!turn) return;
  unwritten.delete(output);
  lastTurnSize.set(output, turn.size);
  if (output.write(turn.bytes()) || backedUp) return;
  backedUp = true;
  for (const stream of gated) hold(stream, "output");
  output.once("drain", () => {
    backedUp = false;
    for (const stream of gated) release(stream, "output");
  });
}
