// Provider logins against the stand-ins' account commands.
//
// "login" {providerId, remote: false} -> {providerId, loggedIn} when the program ends
//   (Claude Code `claude auth login`, then `claude auth status`'s loggedIn; Copilot
//   `copilot login`, its exit code; Cursor `cursor-agent login`, then `cursor-agent status`)
// event  {type: "login", providerId, stream: "stdout" | "stderr", text}, entered values masked
// "loginInput" {value} -> {sent: true}; "cancelLogin" -> {cancelled}
// "logout" {providerId} -> {providerId, loggedIn: false}
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineShows, startEngine } from "../fixtures/engine_child.mjs";
import { ends } from "../fixtures/processes.mjs";

const loginText = (engine) =>
  engine.events
    .filter((e) => e.type === "login")
    .map((e) => e.text)
    .join("");
const helperOf = async (engine) => {
  const said = await engine.eventWhere((e) => e.type === "login" && /helper \d+/.test(e.text));
  return Number(/helper (\d+)/.exec(said.text)[1]);
};
const codeAsked = (engine) =>
  engine.eventWhere((e) => e.type === "login" && loginText(engine).includes("Paste the code"));

test("a login shows its address, takes the input and answers from the status", async () => {
  const secret = 'sk-ant-"quoted" è ✓ secret-value';
  const cases = [
    { providerId: "claude-code", value: secret, loggedIn: true },
    { providerId: "copilot", value: secret, loggedIn: true },
    { providerId: "cursor", value: secret, loggedIn: true },
    { providerId: "copilot", value: "bad-code-9999", loggedIn: false },
    { providerId: "claude-code", value: "bad-code-9999", loggedIn: false },
  ];
  for (const { providerId, value, loggedIn } of cases) {
    const engine = startEngine();
    try {
      const login = engine.call({ method: "login", providerId, remote: false });
      await codeAsked(engine);
      assert.match(
        loginText(engine),
        /https:\/\/login\.example\.invalid\/device and enter the code WDJB-MJHT/,
      );
      const helper = await helperOf(engine);
      assert.deepEqual(await engine.call({ method: "loginInput", value }), { sent: true });
      assert.deepEqual(await login, { providerId, loggedIn }, providerId);
      assert.ok(await ends(helper), "the login's group ends with it");
      assert.match(loginText(engine), /Received \*{6}/);
      assert.ok(
        !engineShows(engine, value),
        `${providerId}: the value is in no event and not on standard error`,
      );
    } finally {
      await engine.stop();
    }
  }
});

test("one login at a time; input, cancel and logout with and without one", async () => {
  const engine = startEngine();
  try {
    await assert.rejects(engine.call({ method: "loginInput", value: "x" }), {
      message: "Nessun accesso in corso",
    });
    assert.deepEqual(await engine.call({ method: "cancelLogin" }), { cancelled: false });
    const login = engine.call({ method: "login", providerId: "cursor", remote: false });
    const helper = await helperOf(engine);
    await assert.rejects(
      engine.call({ method: "login", providerId: "claude-code", remote: false }),
      { message: "Un accesso è già in corso" },
    );
    assert.deepEqual(await engine.call({ method: "cancelLogin" }), { cancelled: true });
    await assert.rejects(login, { message: "Accesso annullato" });
    assert.ok(await ends(helper), "cancel leaves no process");
    await assert.rejects(engine.call({ method: "loginInput", value: "x" }), {
      message: "Nessun accesso in corso",
    });

    // Logged in, then out, through the provider's own commands.
    const again = engine.call({ method: "login", providerId: "cursor", remote: false });
    await codeAsked(engine);
    await engine.call({ method: "loginInput", value: "1" });
    assert.deepEqual(await again, { providerId: "cursor", loggedIn: true });
    const echoed = engine.events
      .filter((e) => e.type === "login" && e.stream === "stderr")
      .map((e) => e.text)
      .join("");
    assert.ok(!echoed.split("\n").includes("1"), "a short value's echoed line is masked");
    assert.deepEqual(await engine.call({ method: "logout", providerId: "cursor" }), {
      providerId: "cursor",
      loggedIn: false,
    });
    await assert.rejects(engine.call({ method: "logout", providerId: "copilot" }), {
      message:
        "Copilot non ha un comando per uscire: apri copilot in un terminale e scrivi /logout.",
    });
    await assert.rejects(engine.call({ method: "loginInput", value: 5 }), {
      message: "Il campo value deve essere un testo",
    });
    await assert.rejects(engine.call({ method: "login", providerId: "nobody", remote: false }), {
      message: "Fornitore sconosciuto: nobody",
    });
  } finally {
    await engine.stop();
  }
});

test("a login ends with the engine", async () => {
  const engine = startEngine();
  engine.call({ method: "login", providerId: "copilot", remote: false }).catch(() => {});
  const helper = await helperOf(engine);
  await engine.stop();
  assert.ok(await ends(helper));
});

test("without the program a login says how to get it", async () => {
  const engine = startEngine({ claude: "none" });
  try {
    await assert.rejects(
      engine.call({ method: "login", providerId: "claude-code", remote: false }),
      {
        message:
          "Claude Code non è installato su questo computer: installa il programma claude e riprova.",
      },
    );
    await assert.rejects(engine.call({ method: "login", providerId: "cursor", remote: false }), {
      message:
        "Cursor non è installato su questo computer: installa il programma cursor-agent e riprova.",
    });
  } finally {
    await engine.stop();
  }
});
