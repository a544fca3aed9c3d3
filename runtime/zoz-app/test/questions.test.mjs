// Questions during a run. Claude Code asks through the engine's permission tool
// (--permission-prompt-tool mcp__ruvovi__permission_prompt, served by the script the
// --mcp-config file names); the stand-in `claude` calls it as an MCP client.
//
// event  {type: "sessionRequest", sessionKey, providerId, requestId, toolName, input}
// event  {type: "sessionRequestEnded", sessionKey, requestId,
//         reason: "answered" | "aborted" | "withdrawn"}
// "respondRequest" {sessionKey, requestId, answer: {allow, message?}}
//        -> {sessionKey, requestId, allow}
// The tool answers the provider {behavior: "allow", updatedInput} or
// {behavior: "deny", message}.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { alive, ends } from "../fixtures/processes.mjs";

const ask = (engine, sessionKey, command, providerId = "claude-code") =>
  engine.call({
    method: "prompt",
    sessionKey,
    providerId,
    cwd: engine.work,
    prompt: `ASK ${command}`,
  });
const requestOf = (engine, sessionKey) =>
  engine.eventWhere((e) => e.type === "sessionRequest" && e.sessionKey === sessionKey);
const respond = (engine, sessionKey, requestId, answer) =>
  engine.call({ method: "respondRequest", sessionKey, requestId, answer });
// The private folder of the socket that the session's last run was given.
const questionFolder = (engine) => {
  const runs = readFileSync(engine.log, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  const { argv } = runs.at(-1);
  return dirname(argv[argv.indexOf("--mcp-config") + 1]);
};

test("a question is answered allow or deny and reaches the provider", async () => {
  const engine = startEngine();
  try {
    const cases = [
      { answer: { allow: true }, text: "allow" },
      {
        answer: { allow: false, message: "Non su questo repository" },
        text: "deny Non su questo repository",
      },
      { answer: { allow: false }, text: "deny Permesso negato" },
    ];
    for (const [index, { answer, text }] of cases.entries()) {
      const key = `q${index}`;
      await ask(engine, key, "rm -rf build");
      const request = await requestOf(engine, key);
      assert.equal(request.providerId, "claude-code");
      assert.equal(request.toolName, "Bash");
      assert.deepEqual(request.input, { command: "rm -rf build" });
      assert.equal(
        statSync(questionFolder(engine)).mode & 0o777,
        0o700,
        "the socket's folder is private",
      );
      assert.deepEqual(await respond(engine, key, request.requestId, answer), {
        sessionKey: key,
        requestId: request.requestId,
        allow: answer.allow,
      });
      const outcome = await engine.call({ method: "waitPrompt", sessionKey: key });
      assert.equal(outcome.text, text);
      const ended = await engine.eventWhere(
        (e) => e.type === "sessionRequestEnded" && e.requestId === request.requestId,
      );
      assert.equal(ended.reason, "answered");
      await assert.rejects(
        respond(engine, key, request.requestId, answer),
        { message: `Richiesta sconosciuta: ${request.requestId}` },
        "a request is settled once",
      );
    }
    const allowed = engine.events.find(
      (e) =>
        e.sessionKey === "q0" &&
        e.event?.type === "assistant" &&
        e.event.message.content[0].text.startsWith("{"),
    );
    assert.deepEqual(JSON.parse(allowed.event.message.content[0].text), {
      behavior: "allow",
      updatedInput: { command: "rm -rf build" },
    });
  } finally {
    await engine.stop();
  }
});

test("a question without the tool's arguments is denied without asking", async () => {
  const engine = startEngine();
  try {
    const shapes = [
      { tool_name: "Bash" },
      { tool_name: "Bash", input: null },
      { tool_name: "Bash", input: ["rm"] },
      { tool_name: "Bash", input: "rm -rf /" },
    ];
    for (const [index, toolArguments] of shapes.entries()) {
      const key = `bare${index}`;
      await engine.call({
        method: "prompt",
        sessionKey: key,
        providerId: "claude-code",
        cwd: engine.work,
        prompt: `ASKWITH ${JSON.stringify(toolArguments)}`,
      });
      const outcome = await engine.call({ method: "waitPrompt", sessionKey: key });
      assert.equal(
        outcome.text,
        "deny Permesso negato: la richiesta non indica gli argomenti dello strumento",
        JSON.stringify(toolArguments),
      );
    }
    assert.equal(
      engine.events.some((e) => e.type === "sessionRequest"),
      false,
      "nobody was asked",
    );
  } finally {
    await engine.stop();
  }
});

test("wrong request ids and answers are refused and the question stays open", async () => {
  const engine = startEngine();
  try {
    await ask(engine, "w", "ls");
    const { requestId } = await requestOf(engine, "w");
    const refusals = [
      [{ requestId: "not-the-id", answer: { allow: true } }, "Richiesta sconosciuta: not-the-id"],
      [
        { requestId: "", answer: { allow: true } },
        "Il campo requestId deve essere un testo non vuoto",
      ],
      [
        { requestId, answer: null },
        "Il campo answer deve essere {allow: true o false, message?: testo}",
      ],
      [
        { requestId, answer: { allow: "yes" } },
        "Il campo answer deve essere {allow: true o false, message?: testo}",
      ],
      [
        { requestId, answer: { allow: false, message: 5 } },
        "Il campo answer deve essere {allow: true o false, message?: testo}",
      ],
      [
        { sessionKey: "nobody", requestId, answer: { allow: true } },
        "Sessione sconosciuta: nobody",
      ],
    ];
    for (const [members, error] of refusals) {
      await assert.rejects(engine.call({ method: "respondRequest", sessionKey: "w", ...members }), {
        message: error,
      });
    }
    await respond(engine, "w", requestId, { allow: true });
    assert.equal((await engine.call({ method: "waitPrompt", sessionKey: "w" })).text, "allow");
  } finally {
    await engine.stop();
  }
});

test("aborting a session denies its open question and leaves no process or folder", async () => {
  const engine = startEngine();
  try {
    await ask(engine, "a", "make install");
    const request = await requestOf(engine, "a");
    const said = engine.events.find((e) => e.sessionKey === "a" && e.event?.type === "assistant");
    const toolServer = Number(said.event.message.content[0].text.split(" ")[2]);
    assert.ok(alive(toolServer));
    const outcome = await engine.call({ method: "abort", sessionKey: "a" });
    assert.equal(outcome.state, "aborted");
    const ended = engine.events.find(
      (e) => e.type === "sessionRequestEnded" && e.requestId === request.requestId,
    );
    assert.equal(ended.reason, "aborted");
    await assert.rejects(respond(engine, "a", request.requestId, { allow: true }), {
      message: `Richiesta sconosciuta: ${request.requestId}`,
    });
    assert.ok(await ends(toolServer));
    assert.ok(!existsSync(questionFolder(engine)), "the socket's folder is removed");
  } finally {
    await engine.stop();
  }
});

test("an engine that ends with a question open leaves no folder behind", async () => {
  const engine = startEngine();
  await ask(engine, "e", "make install");
  await requestOf(engine, "e");
  const folder = questionFolder(engine);
  assert.ok(existsSync(folder));
  await engine.stop();
  assert.ok(!existsSync(folder), "the socket's folder is removed");
});

test("providers that cannot ask say so", async () => {
  const engine = startEngine();
  try {
    for (const providerId of ["copilot", "cursor"]) {
      await engine.call({
        method: "prompt",
        sessionKey: providerId,
        providerId,
        cwd: engine.work,
        prompt: "hello",
      });
      await engine.call({ method: "waitPrompt", sessionKey: providerId });
      await assert.rejects(respond(engine, providerId, "r1", { allow: true }), {
        message: "Questo provider non fa domande durante l'esecuzione",
      });
    }
  } finally {
    await engine.stop();
  }
});
