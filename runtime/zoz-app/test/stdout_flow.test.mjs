import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { PassThrough, Writable } from "node:stream";
import { startEngine } from "../fixtures/engine_child.mjs";
import { outputFlow } from "../zoz-host/stdout_flow.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An output that takes writes only when let go, with a small buffer.
function heldOutput() {
  const written = [];
  const waiting = [];
  const output = new Writable({
    highWaterMark: 8,
    write(chunk, _encoding, done) {
      written.push(chunk.toString());
      waiting.push(done);
    },
  });
  return { output, written, letGo: () => waiting.splice(0).forEach((done) => done()) };
}

test("readers stop while the output is backed up and go on, in order, once it drains", async () => {
  const { output, written, letGo } = heldOutput();
  const { hold } = outputFlow(output);
  const readers = [new PassThrough(), new PassThrough()];
  readers.forEach((reader, i) => {
    hold(reader);
    reader.on("data", (chunk) => output.write(`${i}:${chunk}`));
  });
  for (let n = 0; n < 50; n += 1) readers.forEach((reader) => reader.write(`${n};`));
  await sleep(10);
  assert.ok(readers.every((reader) => reader.isPaused()), "both readers stopped");
  assert.ok(written.length < 10, `only a few chunks went out: ${written.length}`);
  for (let rounds = 0; readers.some((reader) => reader.readableLength > 0) && rounds < 1000; rounds += 1) {
    letGo();
    await sleep(1);
  }
  letGo();
  const by = (i) => written.filter((text) => text.startsWith(`${i}:`)).map((text) => text.slice(2)).join("");
  const expected = Array.from({ length: 50 }, (_, n) => `${n};`).join("");
  assert.equal(by(0), expected);
  assert.equal(by(1), expected);
});

const residentMiB = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);
};

// Until the process has used no processor time for `quietSamples` samples in a row.
async function quiescent(pid, { quietSamples = 5, everyMs = 200, limitMs = 120_000 } = {}) {
  let last = cpuTicks(pid);
  let quiet = 0;
  for (let waited = 0; waited < limitMs && quiet < quietSamples; waited += everyMs) {
    await sleep(everyMs);
    const now = cpuTicks(pid);
    quiet = now === last ? quiet + 1 : 0;
    last = now;
  }
  return quiet >= quietSamples;
}

test("flooding providers wait in their pipes while the engine's output is not read; nothing is lost", async () => {
  const SESSIONS = 8;
  const EVENTS = 40_000; // about 140 MB of output, all told
  const BOUND_MIB = 64;
  const engine = startEngine();
  await engine.call({ method: "catalog" });
  const idle = residentMiB(engine.child.pid);
  engine.child.stdout.pause();
  const keys = Array.from({ length: SESSIONS }, (_, i) => `flood-${i}`);
  const started = keys.map((sessionKey) => engine.call({
    method: "prompt", sessionKey, providerId: "claude-code", cwd: engine.work, prompt: `FLOOD ${EVENTS}`,
  }));
  assert.ok(await quiescent(engine.child.pid), "the engine came to rest");
  const held = residentMiB(engine.child.pid);
  assert.ok(held - idle < BOUND_MIB, `the engine holds ${Math.round(held - idle)} MiB more than at rest`);

  engine.child.stdout.resume();
  await Promise.all(started);
  for (const sessionKey of keys) {
    const outcome = await engine.call({ method: "waitPrompt", sessionKey });
    assert.equal(outcome.state, "completed", sessionKey);
  }
  for (const sessionKey of keys) {
    const texts = engine.events
      .filter((event) => event.type === "sessionEvent" && event.sessionKey === sessionKey && event.event.type === "assistant")
      .map((event) => event.event.message.content[0].text);
    assert.equal(texts.length, EVENTS, sessionKey);
    assert.ok(texts.every((text, i) => text === `e${i}`), `${sessionKey} in order`);
    assert.equal(engine.events.filter((event) => event.type === "sessionEnded" && event.sessionKey === sessionKey).length, 1);
  }
  await engine.stop();
});
