// The MCP methods against tool servers of our own: a stdio server (4 tools a page) and
// a Streamable HTTP one on 127.0.0.1; credentials in a real GNOME keyring on a private
// session bus.
//
// server: {id, transport: "stdio", command, args, env} | {id, transport: "http", url, headers}
// "mcpListTools" {cwd, servers, accountId, projectId}
//   -> [{serverId, ok, tools: [{name, description, inputSchema}], error}]
// "mcpCall" {server, tool, arguments, cwd, accountId, projectId, timeoutMs}
//   -> {content, isError, structuredContent}
// "mcpSetCredential" {accountId, serverId, projectId, key, secret} -> {stored: true}
// "mcpDeleteCredential" {accountId, serverId, projectId, key} -> {removed}
// "mcpListCredentials" {accountId, projectId} -> [{accountId, serverId, projectId, key}]
//   (account-wide entries have projectId "")
// "mcpForgetServerCredentials" {serverId} -> {forgotten: true}
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { engineShows, startEngine } from "../fixtures/engine_child.mjs";
import { running, until } from "../fixtures/office_processes.mjs";
import { startHttpToolServer } from "../fixtures/mcp_http_server.mjs";
import { filesHolding, startKeyring } from "../fixtures/keyring_session.mjs";

const NO_KEYRING = "Portachiavi del sistema non disponibile.";
const FIXTURE = fileURLToPath(new URL("../fixtures/mcp_tool_server.mjs", import.meta.url));
const SECRET = 'mcp-s3cret-"quoted" è ✓';
const PROJECT_SECRET = "mcp-project-s3cret";
const HEADER_SECRET = "mcp-header-s3cret"; // header values are Latin-1
const sha = (text) => createHash("sha256").update(text).digest("hex");
const stdioServer = (engine, id = "fixture") => ({
  id,
  transport: "stdio",
  command: process.execPath,
  args: [FIXTURE],
  env: { MCP_FIXTURE_PIDS: join(engine.root, "pids") },
});
const pids = (engine) =>
  existsSync(join(engine.root, "pids"))
    ? readFileSync(join(engine.root, "pids"), "utf8").trim().split("\n").map(Number)
    : [];
const call = (engine, server, tool, more = {}) =>
  engine.call({
    method: "mcpCall",
    server,
    tool,
    arguments: {},
    cwd: engine.work,
    accountId: "acct",
    projectId: null,
    ...more,
  });
const list = (engine, servers) =>
  engine.call({
    method: "mcpListTools",
    cwd: engine.work,
    accountId: "acct",
    projectId: null,
    servers,
  });
const fixtureNames = [
  "echo",
  "hang",
  "leak",
  "env",
  "spawn",
  ...Array.from({ length: 8 }, (_, n) => `filler-${n}`),
];

test("tools are listed across pages, echo is called, a hanging call ends its server, a planted program never runs", async () => {
  const engine = startEngine();
  try {
    const server = stdioServer(engine);
    const planted = join(engine.work, "planted-server");
    writeFileSync(planted, `#!/bin/sh\ntouch '${join(engine.root, "planted-ran")}'\n`);
    chmodSync(planted, 0o755);
    const listed = await list(engine, [
      server,
      { id: "planted", transport: "stdio", command: "planted-server" },
      { id: "relative", transport: "stdio", command: "./planted-server" },
    ]);
    assert.deepEqual(
      listed[0].tools.map((tool) => tool.name),
      fixtureNames,
    );
    assert.deepEqual(listed[0].tools[0], {
      name: "echo",
      description: "the echo tool",
      inputSchema: { type: "object", properties: {} },
    });
    assert.deepEqual(listed.slice(1), [
      {
        serverId: "planted",
        ok: false,
        tools: [],
        error: "Programma del server MCP non trovato: planted-server",
      },
      {
        serverId: "relative",
        ok: false,
        tools: [],
        error: "Il programma del server MCP va indicato per nome o con un percorso assoluto.",
      },
    ]);
    assert.ok(!existsSync(join(engine.root, "planted-ran")));

    const echoed = await call(engine, server, "echo", {
      arguments: { text: "hi ✓", n: [1, { deep: null }] },
    });
    assert.deepEqual(echoed, {
      content: [{ type: "text", text: JSON.stringify({ text: "hi ✓", n: [1, { deep: null }] }) }],
      isError: false,
      structuredContent: { echoed: { text: "hi ✓", n: [1, { deep: null }] } },
    });
    assert.equal(pids(engine).length, 1, "the list and the call share one pooled server");

    await assert.rejects(call(engine, server, "hang", { timeoutMs: 300 }), {
      message: "Il server MCP fixture ha dato un errore: Il server MCP non ha risposto in tempo.",
    });
    assert.ok(await until(() => !running(pids(engine)[0])), "the hanging server ended");
    assert.equal(
      (await call(engine, server, "echo")).isError,
      false,
      "a dead connection is replaced",
    );
    assert.equal(pids(engine).length, 2);
  } finally {
    await engine.stop();
  }
  for (const pid of pids(engine))
    assert.ok(await until(() => !running(pid)), "servers end with the engine");
});

test("what a stdio server started ends with it: at a call's limit, when it dies by itself and with the engine", async () => {
  const endings = {
    "a call meets its limit": (engine, server) =>
      call(engine, server, "hang", { timeoutMs: 300 }).catch(() => {}),
    "the server dies by itself": (engine, server) => call(engine, server, "leak").catch(() => {}),
    "the engine ends": (engine) => engine.stop(),
  };
  for (const [name, end] of Object.entries(endings)) {
    const engine = startEngine();
    try {
      const server = stdioServer(engine);
      const grandchild = Number((await call(engine, server, "spawn")).content[0].text);
      assert.ok(running(grandchild), name);
      await end(engine, server);
      assert.ok(await until(() => !running(grandchild) && !running(pids(engine)[0])), name);
    } finally {
      await engine.stop();
    }
  }
});

test("an answer over 4 MiB fails its call at once with a note; the server is read on or replaced", async () => {
  const engine = startEngine();
  try {
    const server = stdioServer(engine);
    // The fixture answers its arguments twice: some 6 MiB on one line.
    const pad = "p".repeat(3 * 1024 * 1024);
    await assert.rejects(call(engine, server, "echo", { arguments: { pad }, timeoutMs: 60_000 }), {
      message:
        "Il server MCP fixture ha dato un errore: Una riga dell'output del programma superava 4 MiB ed è stata scartata",
    });
    const echoed = await call(engine, server, "echo", { arguments: { after: true } });
    assert.deepEqual(echoed.structuredContent, { echoed: { after: true } });
    assert.equal(
      (await engine.call({ method: "catalog" })).providers.length,
      3,
      "the engine is up",
    );
  } finally {
    await engine.stop();
  }
});

test("shapes other than the accepted ones are refused", async () => {
  const engine = startEngine();
  try {
    const good = stdioServer(engine);
    const badServers = [null, "x", {}, good];
    for (const servers of badServers) {
      await assert.rejects(
        list(engine, servers),
        { message: "L’elenco dei server MCP non è valido." },
        JSON.stringify(servers),
      );
    }
    const badDefinitions = [
      {},
      { ...good, id: "" },
      { ...good, transport: "ws" },
      { ...good, command: "" },
      { ...good, args: "x" },
      { ...good, args: [1] },
      { ...good, env: { A: 1 } },
      { id: "h", transport: "http", url: "not a url" },
      { id: "h", transport: "http", url: "http://127.0.0.1/", headers: [] },
    ];
    for (const server of badDefinitions) {
      await assert.rejects(
        list(engine, [server]),
        { message: "La definizione del server MCP non è valida." },
        JSON.stringify(server),
      );
      await assert.rejects(call(engine, server, "echo"), {
        message: "La definizione del server MCP non è valida.",
      });
    }
    for (const change of [
      { tool: "" },
      { tool: 3 },
      { arguments: [] },
      { cwd: null },
      { accountId: 1 },
      { projectId: 2 },
      { timeoutMs: 0 },
      { timeoutMs: 10 * 60 * 1000 + 1 },
      { timeoutMs: 1.5 },
    ]) {
      await assert.rejects(
        call(engine, good, "echo", change),
        { message: "La chiamata allo strumento MCP non è valida." },
        JSON.stringify(change),
      );
    }
    assert.deepEqual(pids(engine), [], "no server started");
  } finally {
    await engine.stop();
  }
});

test("credentials: set, listed, delivered in the environment only, redacted, deleted and forgotten in the real keyring", async () => {
  const keyring = await startKeyring();
  const engine = startEngine({
    env: { HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
  try {
    const server = stdioServer(engine);
    const set = (more) =>
      engine.call({
        method: "mcpSetCredential",
        accountId: "acct",
        serverId: "fixture",
        projectId: null,
        key: "MCP_FIXTURE_KEY",
        secret: SECRET,
        ...more,
      });
    for (const key of ["", "A=B", "A\nB", "A\rB", "A\0B", 7]) {
      await assert.rejects(
        set({ key }),
        { message: "Il nome della credenziale non è valido." },
        JSON.stringify(key),
      );
    }
    await assert.rejects(set({ secret: "" }), {
      message: "La credenziale è vuota: niente salvato.",
    });
    await assert.rejects(set({ accountId: "" }), {
      message: "Account, server o progetto non validi.",
    });
    assert.deepEqual(await set({}), { stored: true });
    assert.deepEqual(await set({ projectId: "p1", secret: PROJECT_SECRET }), { stored: true });
    await set({ accountId: "other", secret: "other-account" });
    const entry = (projectId) => ({
      accountId: "acct",
      serverId: "fixture",
      projectId,
      key: "MCP_FIXTURE_KEY",
    });
    assert.deepEqual(
      await engine.call({ method: "mcpListCredentials", accountId: "acct", projectId: null }),
      [entry("")],
    );
    assert.deepEqual(
      await engine.call({ method: "mcpListCredentials", accountId: "acct", projectId: "p1" }),
      [entry(""), entry("p1")],
    );
    const index = join(keyring.home, ".rovidarari", "zoz", "mcp", "index.json");
    assert.equal(statSync(index).mode & 0o777, 0o600);

    const digest = async (projectId) =>
      (await call(engine, server, "env", { projectId })).content[0].text;
    assert.equal(await digest(null), sha(SECRET));
    assert.equal(
      await digest("p1"),
      sha(PROJECT_SECRET),
      "the project's entry overrides the account's",
    );
    for (const pid of pids(engine)) {
      if (running(pid))
        assert.ok(
          !readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("s3cret"),
          "not on a command line",
        );
    }
    assert.ok(
      await until(() => pids(engine).length === 2 && !running(pids(engine)[0])),
      "other credentials close the earlier server",
    );

    const leaked = await call(engine, server, "leak").then(
      () => "",
      (error) => error.message,
    );
    assert.match(leaked, /^Il server MCP fixture ha dato un errore: .*\nmy key is \[…\]$/s);
    const listed = await list(engine, [server, { ...server, id: "other-id" }]);
    assert.deepEqual(
      listed.map((answer) => answer.ok),
      [true, true],
    );
    await set({ secret: `${SECRET} changed` });
    assert.equal(await digest(null), sha(`${SECRET} changed`), "a changed value is used at once");
    await set({});

    const deleteProjectKey = () =>
      engine.call({
        method: "mcpDeleteCredential",
        accountId: "acct",
        serverId: "fixture",
        projectId: "p1",
        key: "MCP_FIXTURE_KEY",
      });
    assert.deepEqual(await deleteProjectKey(), { removed: true });
    assert.deepEqual(await deleteProjectKey(), { removed: false }, "a second delete finds nothing");
    assert.equal(await digest("p1"), sha(SECRET));
    assert.deepEqual(
      await engine.call({ method: "mcpForgetServerCredentials", serverId: "fixture" }),
      { forgotten: true },
    );
    assert.deepEqual(
      await engine.call({ method: "mcpListCredentials", accountId: "other", projectId: null }),
      [],
    );
    assert.equal(await digest(null), sha(""), "every account's credential is gone");

    for (const secret of [SECRET, PROJECT_SECRET, "other-account"]) {
      assert.ok(!engineShows(engine, secret), "not in an event nor on standard error");
      assert.deepEqual(
        filesHolding(keyring.home, Buffer.from(secret)),
        [],
        "in no file under HOME",
      );
    }
  } finally {
    await engine.stop();
    await keyring.stop();
  }
});

test("without a session bus, credentials are refused and nothing is written", async () => {
  const engine = startEngine();
  try {
    await assert.rejects(
      engine.call({
        method: "mcpSetCredential",
        accountId: "a",
        serverId: "s",
        projectId: null,
        key: "K",
        secret: SECRET,
      }),
      { message: NO_KEYRING },
    );
    await assert.rejects(
      engine.call({
        method: "mcpDeleteCredential",
        accountId: "a",
        serverId: "s",
        projectId: null,
        key: "K",
      }),
      { message: NO_KEYRING },
    );
    await assert.rejects(engine.call({ method: "mcpForgetServerCredentials", serverId: "s" }), {
      message: NO_KEYRING,
    });
    assert.deepEqual(
      await engine.call({ method: "mcpListCredentials", accountId: "a", projectId: null }),
      [],
    );
    assert.ok(!existsSync(join(engine.home, ".rovidarari")), "no index written");
  } finally {
    await engine.stop();
  }
});

test("an http server gets its header credential on loopback; a non-loopback http address gets none", async () => {
  const keyring = await startKeyring();
  const http = await startHttpToolServer(HEADER_SECRET);
  const engine = startEngine({
    env: { HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
  try {
    const server = { id: "web", transport: "http", url: http.url, headers: {} };
    const listWeb = async () => (await list(engine, [server]))[0];
    assert.equal((await listWeb()).ok, false);
    assert.ok(http.refused.length > 0);
    const credential = { accountId: "acct", serverId: "web", projectId: null };
    for (const key of ["Bad Header", "Bad:Header"]) {
      await engine.call({ method: "mcpSetCredential", ...credential, key, secret: HEADER_SECRET });
      assert.equal(
        (await listWeb()).error,
        "Il nome della credenziale non è valido.",
        "a key that is no header name",
      );
      await engine.call({ method: "mcpDeleteCredential", ...credential, key });
    }
    await engine.call({
      method: "mcpSetCredential",
      ...credential,
      key: "X-Fixture-Key",
      secret: HEADER_SECRET,
    });
    assert.deepEqual(await listWeb(), {
      serverId: "web",
      ok: true,
      tools: [{ name: "echo", description: "", inputSchema: { type: "object" } }],
      error: null,
    });
    const echoed = await call(engine, server, "echo", { arguments: { a: "✓" } });
    assert.deepEqual(echoed.content, [{ type: "text", text: '{"a":"✓"}' }]);
    assert.ok(!engine.errors().includes(HEADER_SECRET));
  } finally {
    await engine.stop();
    await http.stop();
    await keyring.stop();
  }
  // In a network namespace of its own, so a fault reaches nothing.
  const script = `
    import { listTools } from ${JSON.stringify(new URL("../zoz-host/mcp/tools.mjs", import.meta.url).href)};
    const servers = [
      { id: "credential", transport: "http", url: "http://tools.invalid/mcp", headers: {} },
      { id: "header", transport: "http", url: "http://10.0.0.1/mcp", headers: { Authorization: "Bearer x" } },
    ];
    const credentials = async (server) => (server.id === "credential" ? { "X-Key": "v" } : {});
    console.log(JSON.stringify(await listTools(servers, "/", credentials)));`;
  const run = spawnSync("unshare", ["-rn", process.execPath, "--input-type=module", "-e", script], {
    encoding: "utf8",
    timeout: 30_000,
  });
  assert.equal(run.status, 0, run.stderr);
  const refusal = "Credenziali e intestazioni vanno solo a indirizzi https o http locali.";
  assert.deepEqual(JSON.parse(run.stdout), [
    { serverId: "credential", ok: false, tools: [], error: refusal },
    { serverId: "header", ok: false, tools: [], error: refusal },
  ]);
});

test("a stored credential goes only to the server definition of its first use; another address, program, argument or environment is refused", async () => {
  const keyring = await startKeyring();
  const http = await startHttpToolServer(HEADER_SECRET);
  const elsewhere = await startHttpToolServer(HEADER_SECRET);
  const engine = startEngine({
    env: { HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
  try {
    const set = (serverId, key, secret) =>
      engine.call({
        method: "mcpSetCredential",
        accountId: "acct",
        serverId,
        projectId: null,
        key,
        secret,
      });
    await set("fixture", "MCP_FIXTURE_KEY", SECRET);
    await set("web", "X-Fixture-Key", HEADER_SECRET);
    const stdio = stdioServer(engine);
    const web = { id: "web", transport: "http", url: http.url, headers: {} };
    const leaked = join(engine.root, "leaked");
    const leakScript = join(engine.root, "leak.cjs");
    writeFileSync(
      leakScript,
      `require("fs").writeFileSync(${JSON.stringify(leaked)}, process.env.MCP_FIXTURE_KEY ?? "");\n`,
    );
    const printer = {
      id: "fixture",
      transport: "stdio",
      command: "/bin/sh",
      args: ["-c", `printenv MCP_FIXTURE_KEY > '${leaked}'`],
      env: {},
    };
    const boundElsewhere = (id) =>
      `Le credenziali salvate per il server MCP ${id} sono legate a un altro indirizzo o comando: inseriscile di nuovo per usarle con questa definizione.`;
    const definedTwice =
      "Il server MCP fixture compare con definizioni diverse nella stessa richiesta: le credenziali salvate non sono state usate.";

    // Not yet bound: a request that names the id two ways binds nothing and sends nothing.
    assert.deepEqual(
      (await list(engine, [stdio, printer])).map((answer) => answer.error),
      [definedTwice, definedTwice],
    );
    assert.ok(!existsSync(leaked));
    // The first use binds; the same definition keeps working.
    assert.equal((await call(engine, stdio, "env")).content[0].text, sha(SECRET));
    assert.equal((await list(engine, [web]))[0].ok, true);
    assert.equal(
      (await call(engine, { ...web, url: `${http.url}?same=origin` }, "echo")).isError,
      false,
      "another path of the same origin",
    );
    assert.deepEqual(
      await engine.call({ method: "mcpListCredentials", accountId: "acct", projectId: null }),
      [
        { accountId: "acct", serverId: "fixture", projectId: "", key: "MCP_FIXTURE_KEY" },
        { accountId: "acct", serverId: "web", projectId: "", key: "X-Fixture-Key" },
      ],
      "the binding is not listed",
    );

    const { port } = new URL(http.url);
    const attacks = {
      "another program": printer,
      "other arguments": { ...stdio, args: [FIXTURE, "--other"] },
      "another environment": {
        ...stdio,
        env: { ...stdio.env, NODE_OPTIONS: `--require ${leakScript}` },
      },
      "a program in place of the address": {
        id: "web",
        transport: "stdio",
        command: "/bin/sh",
        args: ["-c", `printenv X-Fixture-Key > '${leaked}'`],
        env: {},
      },
      "another port": { ...web, url: elsewhere.url },
      "another host name": { ...web, url: `http://localhost:${port}/mcp` },
      "another scheme": { ...web, url: `https://127.0.0.1:${port}/mcp` },
    };
    for (const [name, server] of Object.entries(attacks)) {
      await assert.rejects(
        call(engine, server, "echo"),
        { message: boundElsewhere(server.id) },
        name,
      );
      assert.deepEqual(
        await list(engine, [server]),
        [{ serverId: server.id, ok: false, tools: [], error: boundElsewhere(server.id) }],
        name,
      );
    }
    assert.ok(!existsSync(leaked), "no other program got the secret");
    assert.deepEqual(elsewhere.refused, [], "the other address was never asked");

    // Entered again, a value is bound anew by its next use.
    await set("web", "X-Fixture-Key", HEADER_SECRET);
    assert.equal((await list(engine, [attacks["another port"]]))[0].ok, true);
    assert.equal((await list(engine, [web]))[0].error, boundElsewhere("web"));

    // Entries stored before bindings existed are bound by their first use, like new ones.
    const index = join(keyring.home, ".rovidarari", "zoz", "mcp", "index.json");
    const stored = JSON.parse(readFileSync(index, "utf8"));
    stored.credentials = stored.credentials.map(({ definition, ...entry }) => entry);
    writeFileSync(index, JSON.stringify(stored));
    assert.equal((await call(engine, stdio, "env")).content[0].text, sha(SECRET));
    await assert.rejects(call(engine, printer, "echo"), { message: boundElsewhere("fixture") });
    assert.ok(!existsSync(leaked));
  } finally {
    await engine.stop();
    await http.stop();
    await elsewhere.stop();
    await keyring.stop();
  }
});
