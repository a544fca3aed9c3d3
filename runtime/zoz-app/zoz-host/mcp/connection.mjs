// One live connection to a tool server, over stdio or Streamable HTTP. Credentials go
// into a stdio server's environment or an http server's headers, never onto a command
// line; any text that leaves here has them, the headers and env values redacted.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { getDefaultEnvironment } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { endProcessGroup, engineMark } from "../children.mjs";
import { LINE_DROPPED } from "../line_reader.mjs";
import { findProgram } from "../program_path.mjs";
import { keepEnd } from "../text_cut.mjs";
import { atEngineExit } from "../engine_exit.mjs";
import { carriesSecretsSafely } from "./addresses.mjs";
import { checkHeaderKeys } from "./credential_keys.mjs";
import { connectionProvider } from "./oauth_provider.mjs";
import { oauthStore } from "./oauth_store.mjs";
import { safeFetch } from "./safe_fetch.mjs";
import { programOf } from "./server_program.mjs";
import { LINE_DROPPED_CODE, StdioTransport } from "./stdio_transport.mjs";
import { serverFailed, TIMED_OUT, UNSAFE_ADDRESS } from "./texts.mjs";

export const LIMITS = { connectMs: 30_000, listMs: 30_000, callMs: 120_000 };
const STDERR_TAIL = 16 * 1024;

// A stdio server leads a session and process group of its own (through `setsid`, which
// keeps its pid), so that ending it ends whatever it started too.
async function transportOf(server, cwd, credentials) {
  if (server.transport === "stdio") {
    return new StdioTransport({
      command: programOf("setsid"),
      args: ["--", programOf(server.command), ...server.args],
      cwd,
      env: { ...getDefaultEnvironment(), ...server.env, ...credentials, ...engineMark() },
    });
  }
  const url = new URL(server.url);
  const headers = { ...server.headers, ...credentials };
  checkHeaderKeys(Object.keys(credentials));
  const login = oauthStore().login(server.id);
  if ((login || Object.keys(headers).length > 0) && !carriesSecretsSafely(url))
    throw new Error(UNSAFE_ADDRESS);
  const authProvider = login ? await connectionProvider(server, login) : undefined;
  return new StreamableHTTPClientTransport(url, {
    requestInit: { headers },
    authProvider,
    fetch: login ? safeFetch : undefined,
  });
}

const secretsOf = (server, credentials) =>
  [
    ...Object.values(credentials),
    ...Object.values(server.env ?? {}),
    ...Object.values(server.headers ?? {}),
  ].filter((value) => value.length > 0);

export function redact(text, secrets) {
  return secrets.reduce((clean, secret) => clean.split(secret).join("[…]"), text);
}

const isTimeout = (error) => error?.code === -32001;
const isDroppedAnswer = (error) => error?.code === LINE_DROPPED_CODE;

// The end of a server's standard error, redacted; a secret cut at the start is dropped whole.
function stderrTail(stream, secrets) {
  const longest = Math.max(0, ...secrets.map((secret) => secret.length));
  const room = STDERR_TAIL + longest;
  let raw = "";
  stream?.on("data", (chunk) => {
    raw = keepEnd(raw + chunk.toString("utf8"), room);
  });
  return () =>
    redact(raw, secrets)
      .slice(raw.length === room ? longest : 0)
      .trim();
}

const open = new Set();

// Ends every stdio server's group at once, for the engine's exit.
export function endAllServers() {
  for (const connection of open) connection.close();
}
atEngineExit(endAllServers);

export async function openConnection(server, cwd, credentials) {
  const transport = await transportOf(server, cwd, credentials);
  const secrets = secretsOf(server, credentials);
  const tail = stderrTail(transport.stderr, secrets);
  const client = new Client({ name: "zoz-app", version: "1" });
  let group = null;
  let closed = false;
  let ended = false;
  const connection = {
    get alive() {
      return !closed && !ended;
    },
    // Ends the server's group before its first wait, so the engine's exit can use it too.
    async close() {
      if (ended) return;
      ended = true;
      open.delete(connection);
      if (group) endProcessGroup({ pid: group });
      await client.close().catch(() => {});
    },
    // Runs one step under a limit; a failure closes the connection and names the server.
    async step(work, timeout) {
      try {
        return await work({ timeout, maxTotalTimeout: timeout });
      } catch (error) {
        await connection.close();
        const stderr = tail() === "" ? "" : `\n${tail()}`;
        const message = isTimeout(error)
          ? TIMED_OUT
          : isDroppedAnswer(error)
            ? LINE_DROPPED
            : `${redact(String(error?.message ?? error), secrets)}${stderr}`;
        throw new Error(serverFailed(server.id, message));
      }
    },
  };
  // A server that ends by itself takes what it started along.
  client.onclose = () => {
    closed = true;
    connection.close();
  };
  open.add(connection);
  await connection.step((options) => {
    const connecting = client.connect(transport, options);
    group = transport.pid; // spawned by the connect call itself
    return connecting;
  }, LIMITS.connectMs);
  connection.client = client;
  return connection;
}
