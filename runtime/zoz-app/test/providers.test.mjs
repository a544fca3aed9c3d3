// Copilot and Cursor sessions against their stand-ins. Copilot runs as
//   copilot -s --allow-all-tools --no-ask-user [--model=M]   (the prompt on standard input)
// and streams text: each chunk is {type: "sessionEvent", ..., event: {type: "text",
// text}}, the outcome's text is the whole answer. Cursor runs as
//   cursor-agent --print --output-format stream-json --force [--model M] [--resume ID] -- TEXT
// and each output object is one session event, as with Claude Code.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { startEngine } from "../fixtures/engine_child.mjs";

const run = async (engine, sessionKey, providerId, prompt, extra = {}) => {
  await engine.call({
    method: "prompt",
    sessionKey,
    providerId,
    cwd: engine.work,
    prompt,
    ...extra,
  });
  return engine.call({ method: "waitPrompt", sessionKey });
};
const starts = (engine, program) =>
  (existsSync(engine.log) ? readFileSync(engine.log, "utf8") : "")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((start) => start.program === program);
const eventsOf = (engine, sessionKey) =>
  engine.events
    .filter((e) => e.type === "sessionEvent" && e.sessionKey === sessionKey)
    .map((e) => e.event);

test("Copilot streams its text answer; a prompt that looks like an option stays the prompt", async () => {
  const engine = startEngine();
  try {
    const outcome = await run(engine, "c", "copilot", "--help me", { modelId: "gpt-5" });
    assert.equal(outcome.state, "completed");
    assert.equal(outcome.text, "Fatto: --help me, così.\n");
    const chunks = eventsOf(engine, "c");
    assert.ok(chunks.every((event) => event.type === "text"));
    assert.equal(
      chunks.map((event) => event.text).join(""),
      outcome.text,
      "a split character is whole",
    );
    const [start] = starts(engine, "copilot");
    assert.deepEqual(start.argv, ["-s", "--allow-all-tools", "--no-ask-user", "--model=gpt-5"]);
    assert.equal(start.prompt, "--help me", "the prompt came on standard input");
    assert.deepEqual(start.zivivuv, []);
    assert.equal(start.cwd, engine.work);

    await engine.call({
      method: "prompt",
      sessionKey: "w",
      providerId: "copilot",
      cwd: engine.work,
      prompt: "WAIT",
    });
    const first = await engine.eventWhere((e) => e.sessionKey === "w" && e.type === "sessionEvent");
    assert.deepEqual(first.event, { type: "text", text: "first " }, "text goes out as it comes");
    writeFileSync(`${engine.log}.go`, "");
    assert.equal(
      (await engine.call({ method: "waitPrompt", sessionKey: "w" })).text,
      "first second\n",
    );

    const failed = await run(engine, "e", "copilot", "EXIT-STDERR");
    assert.equal(failed.state, "failed");
    assert.equal(
      failed.error,
      "Il programma è terminato con codice 1\nError: No authentication information found.",
    );
    await assert.rejects(run(engine, "m", "copilot", "hi", { modelId: "sonnet" }), {
      message: "Modello sconosciuto per Copilot: sonnet",
    });
  } finally {
    await engine.stop();
  }
});

test("Cursor streams its objects, settles from the result, and resumes its chat", async () => {
  const engine = startEngine();
  try {
    const first = await run(engine, "k", "cursor", "-p --force read it", { modelId: "sonnet-4" });
    assert.equal(first.state, "completed");
    assert.equal(first.text, "done: -p --force read it");
    assert.deepEqual(
      eventsOf(engine, "k").map((event) =>
        event.subtype ? `${event.type}/${event.subtype}` : event.type,
      ),
      [
        "system/init",
        "user",
        "tool_call/started",
        "tool_call/completed",
        "assistant",
        "result/success",
      ],
    );
    await run(engine, "k", "cursor", "again");
    const [one, two] = starts(engine, "cursor-agent");
    assert.deepEqual(one.argv, [
      "--print",
      "--output-format",
      "stream-json",
      "--force",
      "--model",
      "sonnet-4",
      "--",
      "-p --force read it",
    ]);
    assert.deepEqual(two.argv.slice(-4), ["--resume", first.providerSessionId, "--", "again"]);

    const cases = [
      { prompt: "ERROR-RESULT", state: "failed", exitCode: 1, error: "Rate limited" },
      { prompt: "MALFORMED", state: "completed", exitCode: 0, text: "survived" },
    ];
    for (const [index, expected] of cases.entries()) {
      const outcome = await run(engine, `x${index}`, "cursor", expected.prompt);
      assert.equal(outcome.state, expected.state, expected.prompt);
      assert.equal(outcome.exitCode, expected.exitCode, expected.prompt);
      if (expected.error) assert.equal(outcome.error, expected.error);
      if (expected.text) assert.equal(outcome.text, expected.text);
    }
    assert.deepEqual(
      eventsOf(engine, "x1").map((event) => event.type),
      ["system", "user", "result"],
      "lines that are not objects are dropped",
    );
  } finally {
    await engine.stop();
  }
});

test("without their programs the providers say how to get them", async () => {
  const engine = startEngine({ claude: "none" });
  try {
    const cases = [
      [
        "copilot",
        "Copilot non è installato su questo computer: installa il programma copilot e riprova.",
      ],
      [
        "cursor",
        "Cursor non è installato su questo computer: installa il programma cursor-agent e riprova.",
      ],
    ];
    for (const [providerId, message] of cases) {
      await assert.rejects(run(engine, providerId, providerId, "hi"), { message });
    }
  } finally {
    await engine.stop();
  }
});

test("a prompt stays off the command line where the program reads it on standard input; one too long for an argument is refused with a sentence", async () => {
  const engine = startEngine();
  try {
    const limit = 128 * 1024 - 1;
    const tooLong = (bytes) =>
      `Il prompt è troppo lungo per Cursor: al massimo ${limit} byte, questo ne ha ${bytes}.`;
    const cases = [
      {
        providerId: "copilot",
        program: "copilot",
        prompt: `secret ${"x".repeat(200 * 1024)}`,
        onCommandLine: false,
      },
      {
        providerId: "cursor",
        program: "cursor-agent",
        prompt: "y".repeat(limit),
        onCommandLine: true,
      },
      {
        providerId: "cursor",
        program: "cursor-agent",
        prompt: "y".repeat(limit + 1),
        refused: tooLong(limit + 1),
      },
      {
        providerId: "cursor",
        program: "cursor-agent",
        prompt: "è".repeat((limit + 1) / 2),
        refused: tooLong(limit + 1),
      },
      {
        providerId: "cursor",
        program: "cursor-agent",
        prompt: "z".repeat(200 * 1024),
        refused: tooLong(200 * 1024),
      },
    ];
    for (const [
      index,
      { providerId, program, prompt, onCommandLine, refused },
    ] of cases.entries()) {
      const name = `${providerId} with ${Buffer.byteLength(prompt)} bytes`;
      const started = starts(engine, program).length;
      if (refused) {
        await assert.rejects(
          run(engine, `long${index}`, providerId, prompt),
          { message: refused },
          name,
        );
        assert.equal(starts(engine, program).length, started, `${name}: nothing started`);
        continue;
      }
      assert.equal(
        (await run(engine, `long${index}`, providerId, prompt)).state,
        "completed",
        name,
      );
      const start = starts(engine, program).at(-1);
      assert.equal(start.prompt, prompt, name);
      assert.equal(start.argv.includes(prompt), onCommandLine, name);
    }
  } finally {
    await engine.stop();
  }
});
