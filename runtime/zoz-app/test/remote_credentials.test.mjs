// Remote credentials in the desktop keyring (secret-tool, attributes service
// "com.rovidarari.ruvovi" and credential "claude-code-remote-token",
// "copilot-remote-token" or "cursor-remote-login"), against a real GNOME keyring on
// a private session bus.
//
// "setClaudeCodeRemoteToken" / "setCopilotRemoteToken" {token} -> {stored: true}
// "claudeCodeRemoteTokenStatus" -> {present}
// "remoteCredentialsStatus" -> {claudeCode: {present}, copilot: {present}, cursor: {present}}
// "removeClaudeCodeRemoteToken" / "removeCopilotRemoteToken" / "removeCursorRemoteLogin" -> {removed}
// "login" {providerId: "cursor", remote: true}: event {type: "login", providerId,
//   remote: true, stream: "prompt", text}; "loginInput" stores the key and the login
//   answers {providerId, remote: true, loggedIn: true}.
// The remote-run engine (ZIVIVUV_REMOTE_RUN=1) reaches the bus through
// ZIVIVUV_SESSION_BUS_ADDRESS and hands a provider its credential in
// CLAUDE_CODE_OAUTH_TOKEN, COPILOT_GITHUB_TOKEN or CURSOR_API_KEY.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { engineShows, startEngine } from "../fixtures/engine_child.mjs";
import { filesHolding, startKeyring } from "../fixtures/keyring_session.mjs";
import { digest } from "../fixtures/standin_common.mjs";

const NO_KEYRING = "Portachiavi del sistema non disponibile.";
const TOKEN = 'sk-ant-oat01-"line one"\nlinea due è ✓ \\ end\n';
const methods = {
  set: { "claude-code": "setClaudeCodeRemoteToken", copilot: "setCopilotRemoteToken" },
  remove: {
    "claude-code": "removeClaudeCodeRemoteToken",
    copilot: "removeCopilotRemoteToken",
    cursor: "removeCursorRemoteLogin",
  },
};
const everyMethod = [
  { method: "claudeCodeRemoteTokenStatus" },
  { method: "remoteCredentialsStatus" },
  { method: "setClaudeCodeRemoteToken", token: TOKEN },
  { method: "setCopilotRemoteToken", token: TOKEN },
  ...Object.values(methods.remove).map((method) => ({ method })),
];

// An engine whose bus is the keyring's; its HOME is the keyring's too.
const engineOn = (keyring, env = {}) =>
  startEngine({ env: { HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address, ...env } });

function assertNowhere(engine, keyring, secret) {
  assert.ok(!engineShows(engine, secret.trim()), "not in an event nor on standard error");
  assert.deepEqual(
    filesHolding(keyring.home, Buffer.from(secret.trim())),
    [],
    "in no file under HOME",
  );
}

test("each credential is set, reported, removed and removed again", async () => {
  const keyring = await startKeyring();
  const engine = engineOn(keyring);
  try {
    const status = () => engine.call({ method: "remoteCredentialsStatus" });
    const absent = {
      claudeCode: { present: false },
      copilot: { present: false },
      cursor: { present: false },
    };
    assert.deepEqual(await status(), absent);
    assert.deepEqual(await engine.call({ method: "claudeCodeRemoteTokenStatus" }), {
      present: false,
    });
    for (const token of ["", "  \n\t "]) {
      for (const method of Object.values(methods.set)) {
        await assert.rejects(engine.call({ method, token }), {
          message: "Il token è vuoto: niente salvato.",
        });
      }
    }
    assert.deepEqual(await status(), absent, "a refused token stores nothing");
    assert.deepEqual(await engine.call({ method: "setClaudeCodeRemoteToken", token: TOKEN }), {
      stored: true,
    });
    assert.deepEqual(await engine.call({ method: "claudeCodeRemoteTokenStatus" }), {
      present: true,
    });
    assert.deepEqual(
      await engine.call({ method: "setCopilotRemoteToken", token: `${TOKEN}copilot` }),
      { stored: true },
    );
    assert.deepEqual(await status(), {
      claudeCode: { present: true },
      copilot: { present: true },
      cursor: { present: false },
    });
    for (const method of Object.values(methods.remove)) {
      const had = method !== "removeCursorRemoteLogin";
      assert.deepEqual(await engine.call({ method }), { removed: had }, method);
      assert.deepEqual(await engine.call({ method }), { removed: false }, `${method} twice`);
    }
    assert.deepEqual(await status(), absent);
    assertNowhere(engine, keyring, TOKEN);
  } finally {
    await engine.stop();
    await keyring.stop();
  }
});

test("without a session bus, or a secret-tool, every method says so; a locked keyring refuses to store", async () => {
  const noBus = startEngine();
  try {
    for (const request of everyMethod) {
      await assert.rejects(noBus.call(request), { message: NO_KEYRING }, request.method);
    }
  } finally {
    await noBus.stop();
  }
  const keyring = await startKeyring();
  const noTool = engineOn(keyring, { PATH: "/nowhere" });
  try {
    for (const request of everyMethod) {
      await assert.rejects(
        noTool.call(request),
        {
          message:
            "Per salvare le credenziali serve il programma secret-tool (pacchetto libsecret-tools).",
        },
        request.method,
      );
    }
  } finally {
    await noTool.stop();
    await keyring.stop();
  }
  const locked = await startKeyring({ unlocked: false });
  const engine = engineOn(locked);
  try {
    for (const method of Object.values(methods.set)) {
      await assert.rejects(engine.call({ method, token: TOKEN }), { message: NO_KEYRING }, method);
    }
    assert.deepEqual(await engine.call({ method: "claudeCodeRemoteTokenStatus" }), {
      present: false,
    });
    assertNowhere(engine, locked, TOKEN);
  } finally {
    await engine.stop();
    await locked.stop();
  }
});

test("a remote-run prompt hands its provider the stored credential in its variable", async () => {
  const keyring = await startKeyring();
  const local = engineOn(keyring);
  await local.call({ method: "setClaudeCodeRemoteToken", token: TOKEN });
  await local.stop();
  const remote = startEngine({
    env: {
      HOME: keyring.home,
      ZIVIVUV_REMOTE_RUN: "1",
      ZIVIVUV_SESSION_BUS_ADDRESS: keyring.address,
    },
  });
  try {
    await remote.call({
      method: "prompt",
      sessionKey: "r",
      providerId: "claude-code",
      cwd: remote.work,
      prompt: "hello 0",
    });
    assert.equal((await remote.call({ method: "waitPrompt", sessionKey: "r" })).state, "completed");
    const [start] = readFileSync(remote.log, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line));
    assert.deepEqual(
      start.credentials,
      { CLAUDE_CODE_OAUTH_TOKEN: digest(TOKEN) },
      "the exact text, in the documented variable",
    );
    assert.deepEqual(start.zivivuv, []);
    assert.deepEqual(start.dbus, []);
    assert.ok(
      !start.argv.some((arg) => arg.includes(TOKEN.trim().slice(0, 12))),
      "never on the command line",
    );
    for (const [providerId, name] of [
      ["copilot", "Copilot"],
      ["cursor", "Cursor"],
    ]) {
      await assert.rejects(
        remote.call({
          method: "prompt",
          sessionKey: providerId,
          providerId,
          cwd: remote.work,
          prompt: "hello",
        }),
        { message: `Nessuna credenziale remota per ${name}: impostala e riprova.` },
      );
    }
    assert.equal(
      readFileSync(remote.log, "utf8").split("\n").filter(Boolean).length,
      1,
      "nothing else started",
    );
    assertNowhere(remote, keyring, TOKEN);
  } finally {
    await remote.stop();
    await keyring.stop();
  }
});

test("the Cursor remote login stores the key entered for it, or nothing when cancelled", async () => {
  const keyring = await startKeyring();
  const engine = engineOn(keyring);
  const key = "crsr_0123456789abcdef-remote-key";
  try {
    const cursorPresent = async () =>
      (await engine.call({ method: "remoteCredentialsStatus" })).cursor.present;
    const cancelled = engine.call({ method: "login", providerId: "cursor", remote: true });
    await engine.eventWhere((e) => e.type === "login" && e.remote === true);
    assert.deepEqual(await engine.call({ method: "cancelLogin" }), { cancelled: true });
    await assert.rejects(cancelled, { message: "Accesso annullato" });
    assert.equal(await cursorPresent(), false);

    const login = engine.call({ method: "login", providerId: "cursor", remote: true });
    await assert.rejects(engine.call({ method: "loginInput", value: " " }), {
      message: "Il token è vuoto: niente salvato.",
    });
    assert.deepEqual(await engine.call({ method: "loginInput", value: key }), { sent: true });
    assert.deepEqual(await login, { providerId: "cursor", remote: true, loggedIn: true });
    assert.equal(await cursorPresent(), true);
    assert.deepEqual(await engine.call({ method: "removeCursorRemoteLogin" }), { removed: true });
    assert.equal(await cursorPresent(), false);

    // A cancel sent right behind the key: the key is kept, so the login succeeded and
    // the cancel says it cancelled nothing.
    const prompts = () =>
      engine.events.filter((e) => e.type === "login" && e.remote === true).length;
    const asked = prompts();
    const raced = engine.call({ method: "login", providerId: "cursor", remote: true });
    await engine.eventWhere(() => prompts() > asked);
    const [sent, cancel] = await Promise.all([
      engine.call({ method: "loginInput", value: key }),
      engine.call({ method: "cancelLogin" }),
    ]);
    assert.deepEqual([sent, cancel], [{ sent: true }, { cancelled: false }]);
    assert.deepEqual(await raced, { providerId: "cursor", remote: true, loggedIn: true });
    assert.equal(await cursorPresent(), true);
    assert.deepEqual(await engine.call({ method: "removeCursorRemoteLogin" }), { removed: true });
    for (const [providerId, name] of [
      ["claude-code", "Claude Code"],
      ["copilot", "Copilot"],
    ]) {
      await assert.rejects(engine.call({ method: "login", providerId, remote: true }), {
        message: `Per l'uso remoto di ${name} non serve un accesso: imposta il token remoto di ${name}.`,
      });
    }
    assertNowhere(engine, keyring, key);
  } finally {
    await engine.stop();
    await keyring.stop();
  }
});
