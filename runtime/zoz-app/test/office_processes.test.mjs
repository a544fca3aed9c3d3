// The office's processes: every prepare runs in a short-lived child of the engine,
// ended after 20 seconds ("Preparazione dell'immagine troppo lenta").
// "closeOfficeProcesses" {} -> {closed: count}: ends the office children that still
// run, whose requests answer "Preparazione dell'immagine interrotta"; agent sessions
// and everything else keep running. ZIVIVUV_TEST_OFFICE_DELAY_MS holds a child back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { folderSnapshot } from "../fixtures/folder_snapshot.mjs";
import { asDataUrl, PNG_1X1 } from "../fixtures/office_images.mjs";
import { officeChildren, running, until } from "../fixtures/office_processes.mjs";
import { runOfficeTask } from "../zoz-host/office/processes.mjs";

const INTERRUPTED = "Preparazione dell'immagine interrotta";
const src = asDataUrl("image/png", PNG_1X1);

test("closing ends the office children at work and leaves an agent session running", async () => {
  const engine = startEngine({ env: { ZIVIVUV_TEST_OFFICE_DELAY_MS: "60000" } });
  try {
    await engine.call({
      method: "prompt",
      sessionKey: "s",
      providerId: "claude-code",
      cwd: engine.work,
      prompt: "HANG-WITH-CHILD",
    });
    const said = await engine.eventWhere(
      (e) => e.sessionKey === "s" && e.event?.type === "assistant",
    );
    const grandchild = Number(said.event.message.content[0].text.split(" ")[1]);
    const before = folderSnapshot(engine.home);

    const prepares = [
      engine.send({ method: "prepareOfficeCharacterPhoto", src }),
      engine.send({ method: "prepareOfficeCharacterPhoto", src }),
      engine.send({ method: "prepareOfficeRoomImage" }),
    ];
    assert.ok(await until(() => officeChildren(engine.child.pid).length === 3));
    const children = officeChildren(engine.child.pid);
    assert.deepEqual(await engine.call({ method: "closeOfficeProcesses" }), { closed: 3 });
    for (const answer of await Promise.all(prepares))
      assert.deepEqual([answer.success, answer.error], [false, INTERRUPTED]);
    for (const pid of children) assert.ok(!running(pid), `child ${pid} is gone`);
    assert.deepEqual(officeChildren(engine.child.pid), []);
    assert.deepEqual(folderSnapshot(engine.home), before, "an interrupted prepare stores nothing");
    assert.deepEqual(await engine.call({ method: "closeOfficeProcesses" }), { closed: 0 });

    assert.ok(running(grandchild), "the session's process is untouched");
    const waiting = engine.call({ method: "waitPrompt", sessionKey: "s" });
    assert.equal((await engine.call({ method: "abort", sessionKey: "s" })).state, "aborted");
    assert.equal((await waiting).state, "aborted");
  } finally {
    await engine.stop();
  }
});

test("office children end with the engine", async () => {
  const engine = startEngine({ env: { ZIVIVUV_TEST_OFFICE_DELAY_MS: "60000" } });
  engine.send({ method: "prepareOfficeCharacterPhoto", src });
  assert.ok(await until(() => officeChildren(engine.child.pid).length === 1));
  const [child] = officeChildren(engine.child.pid);
  await engine.stop();
  assert.ok(await until(() => !running(child)));
});

test("a child past its time limit is ended and its request answers that it was too slow", async () => {
  process.env.ZIVIVUV_TEST_OFFICE_DELAY_MS = "60000";
  try {
    await assert.rejects(
      runOfficeTask({ task: "prepareRoom", imageId: "0".repeat(32) }, { limitMs: 300 }),
      { message: "Preparazione dell'immagine troppo lenta" },
    );
    assert.deepEqual(officeChildren(process.pid), []);
  } finally {
    delete process.env.ZIVIVUV_TEST_OFFICE_DELAY_MS;
  }
});

test("many prepares and interruptions leave the engine's descriptors as they were", async () => {
  const engine = startEngine();
  const descriptors = () => readdirSync(`/proc/${engine.child.pid}/fd`).length;
  try {
    await engine.call({ method: "prepareOfficeCharacterPhoto", src });
    const baseline = descriptors();
    const ids = await Promise.all(
      Array.from({ length: 20 }, () =>
        engine
          .call({ method: "prepareOfficeCharacterPhoto", src })
          .then((answer) => answer.imageId),
      ),
    );
    assert.equal(new Set(ids).size, 20);
    const interrupted = Array.from({ length: 5 }, () =>
      engine.send({ method: "prepareOfficeRoomImage" }),
    );
    await engine.call({ method: "closeOfficeProcesses" });
    await Promise.all(interrupted);
    assert.ok(
      await until(() => descriptors() === baseline),
      `${descriptors()} descriptors, ${baseline} before`,
    );
    assert.deepEqual(officeChildren(engine.child.pid), []);
    const rooms = join(engine.home, ".rovidarari", "zoz", "office", "rooms");
    let left = [];
    try {
      left = readdirSync(rooms);
    } catch {
      // never made
    }
    assert.equal(left.length % 2, 0, `every room is whole: ${left}`);
  } finally {
    await engine.stop();
  }
});
