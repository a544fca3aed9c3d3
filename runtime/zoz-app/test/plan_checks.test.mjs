// "runPlanCheck" {cwd, kind, command, sessionKey} runs the command through /bin/sh in
// cwd, its group led by the watchdog and killed at the limit (10 minutes from the shell's start;
// ZIVIVUV_TEST_PLAN_CHECK_LIMIT_MS shortens it). Answer and {type: "planCheck", ...}
// event: {kind, sessionKey, exitCode, signal, timedOut, durationMs, outputTail}, the
// tail being the last 64 KiB of standard output and error together.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { until } from "../fixtures/office_processes.mjs";
import { alive, ends } from "../fixtures/processes.mjs";

const check = (engine, command, kind = "test") =>
  engine.call({ method: "runPlanCheck", cwd: engine.work, kind, command, sessionKey: "session-1" });

test("plan checks that pass, fail and outlive their limit", async () => {
  const engine = startEngine({ env: { ZIVIVUV_TEST_PLAN_CHECK_LIMIT_MS: "1500" } });
  try {
    const passed = await check(engine, "pwd; echo problem >&2");
    assert.deepEqual(
      { ...passed, durationMs: 0 },
      {
        kind: "test",
        sessionKey: "session-1",
        exitCode: 0,
        signal: null,
        timedOut: false,
        durationMs: 0,
        outputTail: `${engine.work}\nproblem\n`,
      },
    );
    assert.equal(typeof passed.durationMs, "number");
    const event = await engine.eventWhere((e) => e.type === "planCheck");
    assert.deepEqual(event, { type: "planCheck", ...passed });

    const failed = await check(engine, "echo 'lint: 2 errors'; exit 3", "lint");
    assert.deepEqual(
      [failed.kind, failed.exitCode, failed.signal, failed.timedOut, failed.outputTail],
      ["lint", 3, null, false, "lint: 2 errors\n"],
    );

    const flood = await check(
      engine,
      `'${process.execPath}' -e 'process.stdout.write("é".repeat(100000) + "end")'`,
      "build",
    );
    assert.ok(
      Buffer.byteLength(flood.outputTail) <= 64 * 1024 &&
        flood.outputTail.endsWith("é".repeat(1000) + "end"),
    );

    const hung = await check(
      engine,
      "trap '' TERM; sleep 600 & echo $!; while :; do sleep 1; done",
    );
    assert.deepEqual([hung.timedOut, hung.exitCode, hung.signal], [true, null, "SIGKILL"]);
    assert.ok(hung.durationMs >= 1500);
    const grandchild = Number(hung.outputTail.trim());
    assert.ok(await ends(grandchild), "the check's group was killed at the limit");

    for (const request of [{ cwd: `${engine.work}/absent` }, { command: "" }, { command: null }]) {
      const answer = await engine.send({
        method: "runPlanCheck",
        cwd: engine.work,
        kind: "test",
        command: "true",
        sessionKey: "s",
        ...request,
      });
      assert.equal(answer.success, false, JSON.stringify(request));
    }
  } finally {
    await engine.stop();
  }
});

test("a plan check ends with the engine", async () => {
  const engine = startEngine();
  const pidFile = join(engine.work, "pid");
  engine.send({
    method: "runPlanCheck",
    cwd: engine.work,
    kind: "test",
    command: "sleep 600 & echo $! > pid.new; mv pid.new pid; wait",
    sessionKey: "s",
  });
  assert.ok(await until(() => existsSync(pidFile)));
  const grandchild = Number(readFileSync(pidFile, "utf8"));
  assert.ok(alive(grandchild));
  engine.child.kill("SIGKILL");
  await engine.exited;
  assert.ok(await until(() => !alive(grandchild)), "the watchdog ended the check's group");
});
