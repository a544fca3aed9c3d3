import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { startEngine } from "../fixtures/engine_child.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const residentMiB = (pid) =>
  Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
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
  const started = keys.map((sessionKey) =>
    engine.call({
      method: "prompt",
      sessionKey,
      providerId: "claude-code",
      cwd: engine.work,
      prompt: `FLOOD ${EVENTS}`,
    }),
  );
  assert.ok(await quiescent(engine.child.pid), "the engine came to rest");
  const held = residentMiB(engine.child.pid);
  assert.ok(
    held - idle < BOUND_MIB,
    `the engine holds ${Math.round(held - idle)} MiB more than at rest`,
  );

  engine.child.stdout.resume();
  await Promise.all(started);
  for (const sessionKey of keys) {
    const outcome = await engine.call({ method: "waitPrompt", sessionKey });
    assert.equal(outcome.state, "completed", sessionKey);
  }
  for (const sessionKey of keys) {
    const texts = engine.events
      .filter(
        (event) =>
          event.type === "sessionEvent" &&
          event.sessionKey === sessionKey &&
          event.event.type === "assistant",
      )
      .map((event) => event.event.message.content[0].text);
    assert.equal(texts.length, EVENTS, sessionKey);
    assert.ok(
      texts.every((text, i) => text === `e${i}`),
      `${sessionKey} in order`,
    );
    assert.equal(
      engine.events.filter(
        (event) => event.type === "sessionEnded" && event.sessionKey === sessionKey,
      ).length,
      1,
    );
  }
  await engine.stop();
});
