// OAuth logins to MCP servers against a fake authorization server on 127.0.0.1, the
// test playing the browser; tokens and client registrations in a real GNOME keyring.
//
// "mcpLogin" {serverId, url, scope} -> {loginId, authorizationUrl}, later the event
//   {type: "mcpLogin", loginId, serverId, ok, error}
// "mcpListOAuth" -> [{serverId, clientId, scope, expiresAt, hasRefreshToken}]
// ZIVIVUV_MCP_LOGIN_LIMIT_MS shortens the login's 5 minutes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { engineShows, startEngine } from "../fixtures/engine_child.mjs";
import { startHttpToolServer } from "../fixtures/mcp_http_server.mjs";
import { filesHolding, startKeyring } from "../fixtures/keyring_session.mjs";
import {
  ACCESS_TOKEN,
  playBrowser,
  REFRESH_TOKEN,
  REFRESHED_TOKEN,
  startOAuthServer,
} from "../fixtures/oauth_server.mjs";

const UNSAFE = "Credenziali e intestazioni vanno solo a indirizzi https o http locali.";

async function withLoginSetup(options, body) {
  const keyring = await startKeyring();
  const oauth = await startOAuthServer(options.server);
  const engine = startEngine({
    env: { HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address, ...options.env },
  });
  try {
    await body({
      engine,
      oauth,
      keyring,
      login: (more = {}) =>
        engine.call({
          method: "mcpLogin",
          serverId: "web",
          url: oauth.url,
          scope: "tools",
          ...more,
        }),
    });
  } finally {
    await engine.stop();
    await oauth.stop();
    await keyring.stop();
  }
}
const storedTokens = (keyring) =>
  JSON.parse(
    spawnSync(
      "secret-tool",
      [
        "lookup",
        "service",
        "com.rovidarari.ruvovi",
        "credential",
        "mcp-oauth-tokens",
        "server",
        "web",
      ],
      {
        encoding: "utf8",
        env: {
          PATH: process.env.PATH,
          HOME: keyring.home,
          DBUS_SESSION_BUS_ADDRESS: keyring.address,
        },
      },
    ).stdout,
  );
const outcome = (engine, loginId) =>
  engine.eventWhere((event) => event.type === "mcpLogin" && event.loginId === loginId);

test("a login stores its tokens, announces itself and is listed without a token; a wrong path, a wrong state and a second request are refused", async () => {
  await withLoginSetup({}, async ({ engine, keyring, login }) => {
    const started = await login();
    assert.deepEqual(Object.keys(started).sort(), ["authorizationUrl", "loginId"]);
    const { back, response } = await playBrowser(started.authorizationUrl, (url) => {
      url.searchParams.set("state", "forged");
      return url;
    });
    assert.equal(response.status, 400, "a wrong state");
    const wrongPath = new URL(back);
    wrongPath.pathname += "x";
    assert.equal((await fetch(wrongPath)).status, 404);
    const { back: right, response: done } = await playBrowser(started.authorizationUrl);
    assert.equal(done.status, 200);
    assert.deepEqual(await outcome(engine, started.loginId), {
      type: "mcpLogin",
      loginId: started.loginId,
      serverId: "web",
      ok: true,
      error: null,
    });
    await assert.rejects(fetch(right), "a second request finds nobody listening");

    const [listed] = await engine.call({ method: "mcpListOAuth" });
    assert.deepEqual(
      { ...listed, expiresAt: typeof listed.expiresAt },
      {
        serverId: "web",
        clientId: "client-1",
        scope: "tools",
        expiresAt: "string",
        hasRefreshToken: true,
      },
    );
    assert.equal(storedTokens(keyring).access_token, ACCESS_TOKEN, "the tokens are in the keyring");
    for (const token of [ACCESS_TOKEN, REFRESH_TOKEN]) {
      assert.ok(!engineShows(engine, token));
      assert.deepEqual(filesHolding(keyring.home, Buffer.from(token)), [], "in no file under HOME");
    }
    assert.deepEqual(await engine.call({ method: "mcpForgetServerCredentials", serverId: "web" }), {
      forgotten: true,
    });
    assert.deepEqual(await engine.call({ method: "mcpListOAuth" }), []);
  });
});

test("a later login registers anew for its own return address; the stored token is used on the server, refreshed once expired, and a refused refresh asks for a login", async () => {
  await withLoginSetup({}, async ({ engine, oauth, keyring, login }) => {
    const http = await startHttpToolServer("no header key", oauth);
    try {
      for (const expected of ["client-1", "client-2"]) {
        const started = await login({ url: http.url });
        assert.equal((await playBrowser(started.authorizationUrl)).response.status, 200, expected);
        assert.equal((await outcome(engine, started.loginId)).ok, true, expected);
        assert.equal((await engine.call({ method: "mcpListOAuth" }))[0].clientId, expected);
      }
      const server = { id: "web", transport: "http", url: http.url, headers: {} };
      const echo = () =>
        engine.call({
          method: "mcpCall",
          server,
          tool: "echo",
          arguments: { a: 1 },
          cwd: engine.work,
          accountId: "acct",
          projectId: null,
        });
      assert.deepEqual((await echo()).content, [{ type: "text", text: '{"a":1}' }]);
      assert.deepEqual([...new Set(http.bearers)], [ACCESS_TOKEN]);

      oauth.expire();
      const [before] = await engine.call({ method: "mcpListOAuth" });
      assert.deepEqual((await echo()).content, [{ type: "text", text: '{"a":1}' }]);
      assert.equal(http.bearers.at(-1), REFRESHED_TOKEN);
      assert.deepEqual(
        [storedTokens(keyring).access_token, storedTokens(keyring).refresh_token],
        [REFRESHED_TOKEN, REFRESH_TOKEN],
      );
      const [after] = await engine.call({ method: "mcpListOAuth" });
      assert.deepEqual(
        { ...after, expiresAt: after.expiresAt >= before.expiresAt },
        { ...before, expiresAt: true },
      );

      oauth.expire();
      oauth.revoke();
      await assert.rejects(
        echo(),
        { message: "Il server MCP web ha dato un errore: Serve un nuovo accesso al server MCP." },
        "a refused refresh",
      );
      for (const token of [ACCESS_TOKEN, REFRESH_TOKEN, REFRESHED_TOKEN]) {
        assert.ok(!engineShows(engine, token));
        assert.deepEqual(
          filesHolding(keyring.home, Buffer.from(token)),
          [],
          "in no file under HOME",
        );
      }
    } finally {
      await http.stop();
    }
  });
});

test("an authorization server without PKCE S256 is refused", async () => {
  for (const methods of [null, ["plain"]]) {
    await withLoginSetup({ server: { methods } }, async ({ engine, login }) => {
      await assert.rejects(
        login(),
        { message: "Il server di autorizzazione non offre PKCE S256: accesso rifiutato." },
        JSON.stringify(methods),
      );
      assert.deepEqual(await engine.call({ method: "mcpListOAuth" }), []);
    });
  }
});

test("a login meets its limit, a newer one replaces it, bad input and unsafe addresses are refused", async () => {
  await withLoginSetup(
    { env: { ZIVIVUV_MCP_LOGIN_LIMIT_MS: "400" } },
    async ({ engine, login }) => {
      const first = await login();
      const second = await login();
      assert.equal(
        (await outcome(engine, first.loginId)).error,
        "L’accesso al server MCP è stato sostituito da uno nuovo.",
      );
      assert.deepEqual(await outcome(engine, second.loginId), {
        type: "mcpLogin",
        loginId: second.loginId,
        serverId: "web",
        ok: false,
        error: "L’accesso al server MCP è scaduto.",
      });
      for (const bad of [{ serverId: "" }, { url: "nope" }, { scope: 3 }]) {
        await assert.rejects(
          login(bad),
          { message: "L’accesso al server MCP non è valido." },
          JSON.stringify(bad),
        );
      }
      await assert.rejects(login({ url: "http://tools.invalid/mcp" }), { message: UNSAFE });
    },
  );
});

test("a token endpoint on a non-loopback http address is refused", async () => {
  // In a network namespace of its own with only loopback up, so a fault reaches nothing.
  const keyring = await startKeyring();
  try {
    const script = `
      import { startOAuthServer, playBrowser } from ${JSON.stringify(new URL("../fixtures/oauth_server.mjs", import.meta.url).href)};
      import { startLogin } from ${JSON.stringify(new URL("../zoz-host/mcp/login.mjs", import.meta.url).href)};
      const oauth = await startOAuthServer({ tokenEndpoint: "http://auth.invalid/token" });
      let done;
      const event = new Promise((resolve) => { done = resolve; });
      const started = await startLogin({ serverId: "web", url: oauth.url }, done);
      await playBrowser(started.authorizationUrl);
      console.log(JSON.stringify(await event));
      await oauth.stop();`;
    const inside =
      'PATH="$PATH:/usr/sbin:/sbin" ip link set lo up && exec "$0" --input-type=module -e "$1"';
    const run = spawnSync("unshare", ["-rn", "sh", "-c", inside, process.execPath, script], {
      encoding: "utf8",
      timeout: 30_000,
      env: {
        PATH: process.env.PATH,
        HOME: keyring.home,
        DBUS_SESSION_BUS_ADDRESS: keyring.address,
      },
    });
    assert.equal(run.status, 0, run.stderr);
    const event = JSON.parse(run.stdout);
    assert.deepEqual(
      { ...event, loginId: typeof event.loginId },
      { type: "mcpLogin", loginId: "string", serverId: "web", ok: false, error: UNSAFE },
    );
  } finally {
    await keyring.stop();
  }
});

test("a login's token goes only to the origin it was granted for and is refreshed only where it was granted; one stored without them asks for a login", async () => {
  await withLoginSetup({}, async ({ engine, oauth, keyring, login }) => {
    const second = await startOAuthServer();
    let named = oauth;
    // The tool server names one authorization server or the other, and takes either's tokens.
    const issuers = {
      get origin() {
        return named.origin;
      },
      accepts: (token) => oauth.accepts(token) || second.accepts(token),
    };
    const http = await startHttpToolServer("no header key", issuers);
    const elsewhere = await startHttpToolServer("no header key", issuers);
    try {
      const started = await login({ url: http.url });
      await playBrowser(started.authorizationUrl);
      assert.equal((await outcome(engine, started.loginId)).ok, true);
      const server = { id: "web", transport: "http", url: http.url, headers: {} };
      const echo = (at = server) =>
        engine.call({
          method: "mcpCall",
          server: at,
          tool: "echo",
          arguments: {},
          cwd: engine.work,
          accountId: "acct",
          projectId: null,
        });
      assert.equal((await echo()).isError, false);
      const { port } = new URL(http.url);
      const elsewhereText =
        "L’accesso al server MCP web vale per un altro indirizzo: accedi di nuovo per usarlo qui.";
      for (const url of [
        elsewhere.url,
        `http://localhost:${port}/mcp`,
        `https://127.0.0.1:${port}/mcp`,
      ]) {
        await assert.rejects(echo({ ...server, url }), { message: elsewhereText }, url);
      }
      assert.deepEqual(elsewhere.bearers, [], "the token went nowhere else");
      const listed = await engine.call({ method: "mcpListOAuth" });
      assert.deepEqual(Object.keys(listed[0]).sort(), [
        "clientId",
        "expiresAt",
        "hasRefreshToken",
        "scope",
        "serverId",
      ]);

      // The resource now names another authorization server: the refresh still goes to the one that granted.
      named = second;
      oauth.expire();
      assert.equal((await echo()).isError, false);
      assert.ok(oauth.accepts(REFRESHED_TOKEN) && !second.accepts(REFRESHED_TOKEN));

      const index = join(keyring.home, ".rovidarari", "zoz", "mcp", "index.json");
      const stored = JSON.parse(readFileSync(index, "utf8"));
      stored.oauth = stored.oauth.map(({ resource, issuer, ...entry }) => entry);
      writeFileSync(index, JSON.stringify(stored));
      const sent = http.bearers.length;
      // Another path of the same origin: a connection of its own.
      await assert.rejects(
        echo({ ...server, url: `${http.url}?fresh` }),
        { message: "Serve un nuovo accesso al server MCP." },
        "stored before logins were bound",
      );
      assert.equal(http.bearers.length, sent);
    } finally {
      await http.stop();
      await elsewhere.stop();
      await second.stop();
    }
  });
});
