// Agent sessions against a stand-in `claude`.
//
// "prompt"     {sessionKey, providerId, cwd, prompt, modelId?}
//              -> {sessionKey, state: "running"} once the program has started
// "waitPrompt" {sessionKey} -> outcome, at once when the run has ended
// "abort"      {sessionKey} -> outcome with state "aborted" (or the ended run's)
// "respondRequest" {sessionKey, requestId, answer} (see questions.test.mjs)
// "documentWorkspace" {input: {cwd, providerId, modelId?}} -> outcome
// outcome:     {sessionKey, state: "completed"|"failed"|"aborted", text, exitCode,
//               providerSessionId, error? (failed only)}
// events:      {type: "sessionEvent", sessionKey, providerId, event: <the program's object>}
//              one per output object, then {type: "sessionEnded", sessionKey, outcome}
import { test } from "node:test";
import assert from "node:assert/strict";
import { isUtf8 } from "node:buffer";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { startKeyring } from "../fixtures/keyring_session.mjs";
import { alive, ends } from "../fixtures/processes.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";

const MISSING =
  "Claude Code non è installato su questo computer: installa il programma claude e riprova.";

const prompt = (engine, sessionKey, text, extra = {}) =>
  engine.call({
    method: "prompt",
    sessionKey,
    providerId: "claude-code",
    cwd: engine.work,
    prompt: text,
    ...extra,
  });

const starts = (engine) =>
  readFileSync(engine.log, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));

// A session whose program started a child and says its pid: that child's pid.
async function startWithGrandchild(engine, sessionKey) {
  await prompt(engine, sessionKey, "HANG-WITH-CHILD");
  const said = await engine.eventWhere(
    (e) => e.sessionKey === sessionKey && e.event?.type === "assistant",
  );
  return Number(said.event.message.content[0].text.split(" ")[1]);
}

test("a run streams its events and completes; a later prompt resumes it", async () => {
  const engine = startEngine();
  try {
    assert.deepEqual(await prompt(engine, "s1", "hello 3"), { sessionKey: "s1", state: "running" });
    const first = await engine.call({ method: "waitPrompt", sessionKey: "s1" });
    assert.equal(first.state, "completed");
    assert.equal(first.text, "done: hello 3");
    assert.equal(first.exitCode, 0);
    const kinds = engine.events
      .filter((e) => e.sessionKey === "s1" && e.type === "sessionEvent")
      .map((e) => e.event.type);
    assert.deepEqual(kinds, ["system", "assistant", "assistant", "assistant", "result"]);
    await engine.eventWhere((e) => e.type === "sessionEnded" && e.sessionKey === "s1");
    assert.deepEqual(await engine.call({ method: "waitPrompt", sessionKey: "s1" }), first);

    await prompt(engine, "s1", "again 1");
    const second = await engine.call({ method: "waitPrompt", sessionKey: "s1" });
    assert.equal(second.providerSessionId, first.providerSessionId);
    const [one, two] = starts(engine);
    assert.deepEqual(one.argv.slice(0, 4), [
      "--print",
      "--output-format",
      "stream-json",
      "--verbose",
    ]);
    assert.equal(one.argv[4], "--mcp-config");
    assert.deepEqual(one.argv.slice(6, 8), [
      "--permission-prompt-tool",
      "mcp__ruvovi__permission_prompt",
    ]);
    assert.deepEqual(two.argv.slice(-2), ["--resume", first.providerSessionId]);
    assert.equal(one.prompt, "hello 3", "the prompt goes on standard input");
    assert.equal(one.cwd, engine.work);
    assert.deepEqual(one.zivivuv, [], "the engine's ZIVIVUV_ variables stay with it");
  } finally {
    await engine.stop();
  }
});

test("a request sent while many sessions start is answered between their starts", async () => {
  const SESSIONS = 32;
  const engine = startEngine();
  try {
    const order = [];
    const keys = Array.from({ length: SESSIONS }, (_, i) => `start-${i}`);
    const started = keys.map((sessionKey) =>
      prompt(engine, sessionKey, "hello 1").then(() => order.push(sessionKey)),
    );
    await Promise.race(started);
    await engine.call({ method: "catalog" });
    order.push("catalog");
    await Promise.all(started);
    assert.ok(
      order.indexOf("catalog") < SESSIONS,
      `the request was answered after every start: ${order.join(" ")}`,
    );
    for (const sessionKey of keys) {
      const outcome = await engine.call({ method: "waitPrompt", sessionKey });
      assert.equal(outcome.state, "completed", sessionKey);
    }
  } finally {
    await engine.stop();
  }
});

test("failures settle as failed with their reason", async () => {
  const engine = startEngine();
  try {
    const cases = [
      { text: "ERROR-RESULT", exitCode: 1, error: "Claude Code ha segnalato un errore" },
      {
        text: "EXIT-STDERR",
        exitCode: 1,
        error: "Il programma è terminato con codice 1\nInvalid API key · Please run /login",
      },
    ];
    for (const [index, each] of cases.entries()) {
      await prompt(engine, `f${index}`, each.text);
      const outcome = await engine.call({ method: "waitPrompt", sessionKey: `f${index}` });
      assert.equal(outcome.state, "failed", each.text);
      assert.equal(outcome.exitCode, each.exitCode, each.text);
      assert.equal(outcome.error, each.error, each.text);
    }
    await prompt(engine, "m", "MALFORMED");
    const survived = await engine.call({ method: "waitPrompt", sessionKey: "m" });
    assert.equal(survived.state, "completed");
    assert.equal(survived.text, "survived");
    const kinds = engine.events
      .filter((e) => e.sessionKey === "m" && e.type === "sessionEvent")
      .map((e) => e.event.type);
    assert.deepEqual(kinds, ["system", "result"], "lines that are not objects are dropped");
  } finally {
    await engine.stop();
  }
});

test("a program's objects go out as the bytes it wrote, or mended where they were not UTF-8", async () => {
  const engine = startEngine();
  const written = [];
  engine.child.stdout.on("data", (chunk) => written.push(chunk));
  try {
    await prompt(engine, "odd", "ODD-LINES");
    assert.equal((await engine.call({ method: "waitPrompt", sessionKey: "odd" })).text, "odd");
    const output = Buffer.concat(written);
    assert.ok(isUtf8(output), "the engine writes UTF-8 only");
    const lines = output.toString().split("\n");
    const oddLine = (n) => lines.find((line) => line.includes(`"type":"odd","n":${n}`));
    const start =
      '{"type":"event","payload":{"type":"sessionEvent","sessionKey":"odd","providerId":"claude-code","event":';
    assert.equal(oddLine(1), `${start}{"type":"odd","n":1,"t":"\u00e9 \u2603 \u{1F600}"}}}`);
    assert.equal(oddLine(2), `${start}{"type":"odd","n":2,"t":"\uFFFD\uFFFDx"}}}`);
    assert.equal(oddLine(3), `${start}{"type":"odd","n":3,"t":"split"}}}`);
  } finally {
    await engine.stop();
  }
});

test("abort ends the run's whole process group", async () => {
  const engine = startEngine();
  try {
    const grandchild = await startWithGrandchild(engine, "h");
    assert.ok(alive(grandchild));
    await assert.rejects(prompt(engine, "h", "hello"), {
      message: "La sessione h è ancora in corso",
    });
    const waiting = engine.call({ method: "waitPrompt", sessionKey: "h" });
    const aborted = await engine.call({ method: "abort", sessionKey: "h" });
    assert.equal(aborted.state, "aborted");
    assert.equal(aborted.exitCode, 137);
    assert.deepEqual(await waiting, aborted);
    assert.ok(await ends(grandchild));
    assert.deepEqual(await engine.call({ method: "abort", sessionKey: "h" }), aborted);
  } finally {
    await engine.stop();
  }
});

// A detached run is a session of its own: where the kernel schedules by session, its
// group weighs as a background job, not as much as the whole application. An engine
// without CAP_SYS_ADMIN, as any user's is, may lower one group per tenth of a second:
// every run of a burst of starts still gets there.
const withoutSysAdmin =
  process.getuid() === 0 ? ["setpriv", "--inh-caps=-sys_admin", "--bounding-set=-sys_admin"] : [];
test(
  "every run of a burst of starts is scheduled as a background job",
  { skip: !existsSync("/proc/self/autogroup") && "no autogroup scheduling here" },
  async () => {
    const engine = startEngine({ launcher: withoutSysAdmin });
    const keys = ["b0", "b1", "b2", "b3", "b4", "b5"];
    try {
      const grandchildren = await Promise.all(keys.map((key) => startWithGrandchild(engine, key)));
      const own = readFileSync("/proc/self/autogroup", "utf8");
      const lowered = (pid) => / nice 10\n?$/.test(readFileSync(`/proc/${pid}/autogroup`, "utf8"));
      for (let i = 0; i < 400 && !grandchildren.every(lowered); i += 1) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      for (const pid of grandchildren) {
        const group = readFileSync(`/proc/${pid}/autogroup`, "utf8");
        assert.notEqual(group, own);
        assert.match(group, / nice 10\n?$/);
      }
      await Promise.all(keys.map((key) => engine.call({ method: "abort", sessionKey: key })));
    } finally {
      await engine.stop();
    }
  },
);

test("runs end with the engine when its input closes, even what left their group", async () => {
  // Each prompt's program says the pids of what it started after its first word.
  for (const mode of ["HANG-WITH-CHILD", "HANG-WITH-FAMILY"]) {
    const engine = startEngine();
    await prompt(engine, "h", mode);
    const said = await engine.eventWhere(
      (e) => e.sessionKey === "h" && e.event?.type === "assistant",
    );
    const started = said.event.message.content[0].text.split(" ").slice(1).map(Number);
    assert.ok(started.every(alive), mode);
    await engine.stop();
    for (const pid of started) assert.ok(await ends(pid), `${mode}: ${pid} ended`);
  }
});

test("a killed engine's providers are ended by the next engine on the same home", async () => {
  const home = temporaryFolder("zoz-provider-leftover-");
  const first = startEngine({ env: { HOME: home } });
  await prompt(first, "h", "HANG-WITH-CHILD");
  const said = await first.eventWhere((e) => e.sessionKey === "h" && e.event?.type === "assistant");
  const grandchild = Number(said.event.message.content[0].text.split(" ")[1]);
  const [record] = readdirSync(join(home, ".rovidarari", "zoz", "runs"));
  const { pgid } = JSON.parse(
    readFileSync(join(home, ".rovidarari", "zoz", "runs", record), "utf8"),
  );
  first.child.kill("SIGKILL");
  await first.exited;
  assert.ok(alive(pgid) && alive(grandchild), "nothing of the killed engine ends them");
  const next = startEngine({ env: { HOME: home } });
  try {
    await next.call({ method: "catalog" });
    assert.ok(await ends(pgid), "the provider ended");
    assert.ok(await ends(grandchild), "its grandchild ended");
    assert.deepEqual(readdirSync(join(home, ".rovidarari", "zoz", "runs")), []);
  } finally {
    await next.stop();
  }
});

test("bad members are refused before anything starts", async () => {
  const engine = startEngine();
  try {
    const base = {
      method: "prompt",
      sessionKey: "b",
      providerId: "claude-code",
      cwd: engine.work,
      prompt: "hi",
    };
    const cases = [
      [
        { cwd: join(engine.work, "missing") },
        `La cartella di lavoro non è una cartella esistente: ${join(engine.work, "missing")}`,
      ],
      [{ cwd: engine.log }, `La cartella di lavoro non è una cartella esistente: ${engine.log}`],
      [{ cwd: "work" }, "La cartella di lavoro deve essere un percorso assoluto: work"],
      [
        { modelId: "--dangerously-skip-permissions" },
        "Modello sconosciuto per Claude Code: --dangerously-skip-permissions",
      ],
      [{ modelId: 5 }, "Il campo modelId deve essere un testo non vuoto"],
      [{ providerId: "nobody" }, "Fornitore sconosciuto: nobody"],
      [{ sessionKey: 1 }, "Il campo sessionKey deve essere un testo non vuoto"],
      [{ prompt: "" }, "Il campo prompt deve essere un testo non vuoto"],
    ];
    for (const [change, error] of cases) {
      await assert.rejects(
        engine.call({ ...base, ...change }),
        { message: error },
        JSON.stringify(change),
      );
    }
    await assert.rejects(engine.call({ method: "waitPrompt", sessionKey: "b" }), {
      message: "Sessione sconosciuta: b",
    });
    await assert.rejects(engine.call({ method: "abort", sessionKey: "ghost" }), {
      message: "Sessione sconosciuta: ghost",
    });
    assert.throws(() => starts(engine), { code: "ENOENT" }, "no program ran");
  } finally {
    await engine.stop();
  }
});

test("without the program on PATH the local engine says how to get it", async () => {
  const engine = startEngine({ claude: "home" });
  try {
    await assert.rejects(
      engine.call({
        method: "prompt",
        sessionKey: "x",
        providerId: "claude-code",
        cwd: engine.work,
        prompt: "hi",
      }),
      { message: MISSING },
    );
  } finally {
    await engine.stop();
  }
});

test("the remote-run engine also finds the program in home/.local/bin, and lists it", async () => {
  const keyring = await startKeyring();
  const local = startEngine({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  await local.call({ method: "setClaudeCodeRemoteToken", token: "remote-token" });
  await local.stop();
  const engine = startEngine({
    claude: "home",
    env: { ZIVIVUV_REMOTE_RUN: "1", ZIVIVUV_SESSION_BUS_ADDRESS: keyring.address },
  });
  try {
    await prompt(engine, "r", "hello 0");
    const outcome = await engine.call({ method: "waitPrompt", sessionKey: "r" });
    assert.equal(outcome.state, "completed");
    assert.deepEqual(starts(engine)[0].zivivuv, []);
    const { providers } = await engine.call({ method: "catalog" });
    assert.equal(providers.find((provider) => provider.id === "claude-code").found, true);
    const { characters } = await engine.call({
      method: "officeCatalog",
      providerId: "claude-code",
    });
    assert.ok(characters.length > 0, "the office has its characters");
  } finally {
    await engine.stop();
    await keyring.stop();
  }
});

test("documentWorkspace runs the fixed instruction in the folder and answers its outcome", async () => {
  const engine = startEngine();
  try {
    const outcome = await engine.call({
      method: "documentWorkspace",
      input: { cwd: engine.work, providerId: "claude-code", modelId: "haiku" },
    });
    assert.equal(outcome.state, "completed");
    const [run] = starts(engine);
    assert.equal(run.cwd, engine.work);
    assert.match(run.prompt, /README\.md/);
    assert.deepEqual(run.argv.slice(-2), ["--model", "haiku"]);
    await assert.rejects(engine.call({ method: "documentWorkspace", input: "x" }), {
      message: "Il campo input deve essere un oggetto",
    });
    await engine.call({
      method: "documentWorkspace",
      input: { cwd: engine.work, providerId: "claude-code", resumeId: "--evil" },
    });
    assert.ok(
      !starts(engine)[1].argv.includes("--evil"),
      "only the known members reach the command line",
    );
  } finally {
    await engine.stop();
  }
});
