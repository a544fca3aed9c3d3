// Output the engine reads from its children, sized or shaped to break a reader: lines
// without an end, "\r" redraws, half surrogate pairs. Each reader keeps its memory
// bounded, the engine keeps answering, and what it writes is well-formed text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { startEngine } from "../fixtures/engine_child.mjs";
import { until } from "../fixtures/office_processes.mjs";
import { LINE_DROPPED } from "../zoz-host/line_reader.mjs";
import { createRunOutput, LINE_SPLIT } from "../zoz-host/runs/run_output.mjs";

const BATCH = 64 * 1024;
const FACE = "\u{1F600}";

function runLines(chunks) {
  const batches = [];
  const output = createRunOutput({ onBatch: (lines) => batches.push(lines) });
  for (const chunk of chunks) output.write(chunk);
  output.end();
  return { lines: batches.flat(), tail: output.tail(), batches };
}

test("run output: line ends, redraws and lines longer than a batch, which get a note", () => {
  assert.equal(LINE_SPLIT, "Una riga dell'output del programma superava 64 KiB ed è stata divisa");
  const long = "z".repeat(3 * BATCH + 10);
  const faces = `y${FACE.repeat(BATCH)}`;
  const cases = [
    { name: "lf and crlf", chunks: ["a\nb\r\nc"], lines: ["a", "b", "c"] },
    { name: "empty lines", chunks: ["\n\n"], lines: ["", ""] },
    { name: "a line in pieces", chunks: ["ab", "c", "d\n"], lines: ["abcd"] },
    { name: "a redraw keeps its last drawing", chunks: ["10%\r20%\r", "30%\n"], lines: ["30%"] },
    { name: "crlf split between chunks", chunks: ["x\r", "\ny"], lines: ["x", "y"] },
    { name: "a redraw at the end", chunks: ["1/3\r2/3\r3/3"], lines: ["3/3"] },
    { name: "a redraw split between chunks", chunks: ["old\r", "new"], lines: ["new"] },
    { name: "no line end at all", chunks: [long], joined: long },
    {
      name: "no line end, one unit at a time",
      chunks: [...long.slice(0, BATCH + 5)],
      joined: long.slice(0, BATCH + 5),
    },
    { name: "pairs at every cut", chunks: [faces], joined: faces },
    {
      name: "a note for each long line",
      chunks: [`${long}\nshort\n${long}`],
      joined: `${long}short${long}`,
      notes: 2,
    },
    {
      name: "a cut line redrawn short: its last piece goes, the redraw has no note",
      chunks: [`${long}\rdone`],
      shape: [BATCH - 1, "note", BATCH - 1, BATCH - 1, 4],
    },
  ];
  for (const each of cases) {
    const { lines, batches } = runLines(each.chunks);
    if (each.lines) assert.deepEqual(lines, each.lines, each.name);
    const shape = lines.map((line) => (line === LINE_SPLIT ? "note" : line.length));
    if (each.shape) assert.deepEqual(shape, each.shape, each.name);
    if (each.joined) {
      const pieces = lines.filter((line) => line !== LINE_SPLIT);
      assert.ok(pieces.join("") === each.joined, `${each.name}: ${shape}`);
      assert.ok(pieces.length > 1, each.name);
      assert.equal(lines.length - pieces.length, each.notes ?? 1, `${each.name}: notes`);
      assert.equal(lines[1], LINE_SPLIT, `${each.name}: the note follows the first piece`);
    }
    for (const line of lines) {
      assert.ok(Buffer.byteLength(line) < BATCH, `${each.name}: a line fits a batch`);
      assert.ok(line.isWellFormed(), `${each.name}: no half pair`);
    }
    for (const batch of batches) assert.ok(Buffer.byteLength(batch.join("\n")) <= BATCH, each.name);
  }
});

test("run output asks its writer to wait while its lines wait for their batch", async () => {
  let room = 0;
  const output = createRunOutput({
    onBatch: () => {},
    onRoom: () => {
      room += 1;
    },
  });
  const chunk = `${"w".repeat(1000)}\n`.repeat(60);
  let writes = 0;
  while (output.write(chunk)) writes += 1;
  assert.ok(writes < 100, "the writer is stopped while nothing is handed on");
  await until(() => room === 1);
  assert.equal(output.write("x\n"), true);
  output.end();
});

test("a run writing faster than a batch an interval hands on each full batch in the next turn", async () => {
  const batches = [];
  let room = 0;
  const output = createRunOutput({
    onBatch: (lines) => batches.push(lines),
    onRoom: () => {
      room += 1;
    },
  });
  const line = "v".repeat(999);
  const chunk = `${line}\n`.repeat(60);
  for (let round = 1; round <= 3; round += 1) {
    assert.equal(output.write(chunk), true);
    assert.equal(output.write(chunk), false, "two chunks fill more than a batch");
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(room, round, "the writer may go on after one turn");
  }
  output.end();
  const lines = batches.flat();
  assert.equal(lines.length, 6 * 60);
  assert.ok(lines.every((each) => each === line));
  for (const batch of batches) assert.ok(Buffer.byteLength(batch.join("\n")) <= BATCH);
});

test("a run's log lets go of the lines it no longer keeps", async () => {
  setFlagsFromString("--expose-gc");
  const gc = runInNewContext("gc");
  const heapMiB = () => {
    gc();
    return process.memoryUsage().heapUsed / (1024 * 1024);
  };
  const output = createRunOutput({ onBatch: () => {} });
  const before = heapMiB();
  for (let at = 0; at < 1500; at += 1) {
    // 60 KiB lines: the log keeps four of them, a fraction of its 2,000 lines
    if (!output.write(`${at} ${"x".repeat(60 * 1024)}\n`))
      await new Promise((resolve) => setImmediate(resolve));
  }
  const kept = heapMiB() - before;
  assert.ok(kept < 16, `${kept.toFixed(1)} MiB kept of 88 MiB written`);
  assert.ok(Buffer.byteLength(output.tail()) <= 256 * 1024);
  output.end();
});

const prompt = (engine, sessionKey, providerId, text) =>
  engine.call({ method: "prompt", sessionKey, providerId, cwd: engine.work, prompt: text });
const sessionEvents = (engine, sessionKey) =>
  engine.events
    .filter((e) => e.type === "sessionEvent" && e.sessionKey === sessionKey)
    .map((e) => e.event);
const wellFormed = (key, value) => (typeof value === "string" ? value.toWellFormed() : value);
const rssMiB = (pid) =>
  Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

test("provider output: an overlong line is dropped with a note, half pairs arrive well formed", async () => {
  const engine = startEngine();
  try {
    const cases = [
      {
        key: "long",
        providerId: "claude-code",
        prompt: "LONG-LINE 40",
        check(outcome, events) {
          assert.equal(outcome.state, "completed");
          assert.equal(outcome.text, "after the long line");
          assert.deepEqual(
            events.filter((e) => e.type === "notice"),
            [{ type: "notice", text: LINE_DROPPED }],
          );
          assert.deepEqual(
            events.map((e) => e.type),
            ["system", "notice", "result"],
          );
        },
      },
      {
        key: "half",
        providerId: "claude-code",
        prompt: "HALF-PAIR",
        check(outcome, events) {
          assert.equal(outcome.text, "end \uFFFD");
          assert.equal(events[1].message.content[0].text, "half \uFFFD of a face");
        },
      },
      {
        key: "faces",
        providerId: "copilot",
        prompt: "LONG-FACES",
        check(outcome) {
          assert.equal(outcome.state, "completed");
          assert.ok(outcome.text.length <= 1 << 20 && outcome.text.length > 1000);
          assert.ok(outcome.text.isWellFormed(), "the kept end starts on a whole character");
        },
      },
    ];
    for (const each of cases) {
      await prompt(engine, each.key, each.providerId, each.prompt);
      const outcome = await engine.call({ method: "waitPrompt", sessionKey: each.key });
      const ended = await engine.eventWhere(
        (e) => e.type === "sessionEnded" && e.sessionKey === each.key,
      );
      assert.ok(JSON.stringify(ended).isWellFormed(), each.key);
      each.check(outcome, sessionEvents(engine, each.key));
      assert.ok(
        JSON.stringify(engine.events).isWellFormed(),
        `${each.key}: every event well formed`,
      );
    }
    assert.ok(rssMiB(engine.child.pid) < 200, "a dropped line's memory is not kept");
  } finally {
    await engine.stop();
  }
});

test("provider objects reach the host as writing them again would have them", async () => {
  const engine = startEngine();
  try {
    const lines = [
      '{ "type" : "assistant", "b": [1, 2.50, 1e2, 12345678901234567890], "a": "\\u00e9\\/" }',
      '{"type":"assistant","k":1,"k":2,"text":"\u00e9 \u2028 \u{1F600}"}',
      '{"type":"assistant","text":"half \\ud83d of a face","z":"\\uDE00"}',
      '{"type":"assistant","zero":-0.0,"tiny":-1e-400,"also":[-0e3],"fine":-0,"huge":1e400}',
      '{"type":"assistant"}\r',
    ];
    await prompt(engine, "lines", "claude-code", `LINES ${JSON.stringify(lines)}`);
    await engine.call({ method: "waitPrompt", sessionKey: "lines" });
    const read = sessionEvents(engine, "lines").filter((e) => e.type === "assistant");
    assert.deepEqual(
      read,
      lines.map((line) => JSON.parse(JSON.stringify(JSON.parse(line), wellFormed))),
    );
  } finally {
    await engine.stop();
  }
});

test("with floods of run output and an overlong provider line running, the engine answers", async () => {
  const engine = startEngine();
  try {
    const floods = {
      zeros: "cat /dev/zero",
      redraws: "yes 'progress 50%' | tr '\\n' '\\r'",
      longLines: "yes \"$(head -c 100000 /dev/zero | tr '\\0' x)\"",
    };
    const folders = {};
    for (const [name, command] of Object.entries(floods)) {
      folders[name] = `${engine.work}/${name}`;
      mkdirSync(folders[name]);
      await engine.call({
        method: "startProjectRun",
        cwd: folders[name],
        taskId: null,
        forceRestart: false,
        command,
        previewReady: false,
      });
    }
    await prompt(engine, "long", "claude-code", "LONG-LINE 100");
    await until(() => engine.events.filter((e) => e.type === "projectRunOutput").length > 20);
    for (let round = 0; round < 5; round += 1) {
      for (const cwd of Object.values(folders)) {
        const run = await engine.call({ method: "getProjectRun", cwd });
        assert.equal(run.state, "running", cwd);
        assert.ok(Buffer.byteLength(run.logTail) <= 256 * 1024 + BATCH, "the log stays bounded");
      }
    }
    assert.ok(rssMiB(engine.child.pid) < 300, "the engine's memory stays bounded");
    const redraws = engine.events
      .filter((e) => e.type === "projectRunOutput" && e.cwd.endsWith("redraws"))
      .flatMap((e) => e.lines);
    assert.ok(
      redraws.every((line) => line === "progress 50%" || line.length < BATCH),
      "redraws are not one long line",
    );
    assert.equal(
      (await engine.call({ method: "waitPrompt", sessionKey: "long" })).state,
      "completed",
    );
    for (const cwd of Object.values(folders))
      assert.equal((await engine.call({ method: "stopProjectRun", cwd })).state, "stopped");
  } finally {
    await engine.stop();
  }
});

test("a host that stops reading holds the children back, not the engine's memory", async () => {
  const engine = startEngine();
  try {
    await prompt(engine, "warm", "claude-code", "hello 1");
    await engine.call({ method: "waitPrompt", sessionKey: "warm" });
    const before = rssMiB(engine.child.pid);
    engine.child.stdout.pause();
    const started = engine.send({
      method: "prompt",
      sessionKey: "flood",
      providerId: "claude-code",
      cwd: engine.work,
      prompt: "FLOOD 150000",
    });
    // Some 60 MB of events on offer: the engine reads its provider only while its own output has room.
    const grew = await until(() => rssMiB(engine.child.pid) > before + 40, 8000);
    const held = rssMiB(engine.child.pid) - before;
    engine.child.stdout.resume();
    assert.equal(
      grew,
      false,
      `the engine kept ${held.toFixed(0)} MiB more while its output was not read`,
    );
    assert.equal((await started).success, true);
    const outcome = await engine.call({ method: "waitPrompt", sessionKey: "flood" });
    assert.equal(outcome.text, "flooded");
    const texts = sessionEvents(engine, "flood").filter((e) => e.type === "assistant");
    assert.equal(texts.length, 150000, "nothing is lost");
    assert.equal(texts.at(-1).message.content[0].text, "e149999");
  } finally {
    await engine.stop();
  }
});
