// What a stored secret is bound to: an http server's origin (scheme, host and port), a
// stdio server's program as found on PATH with its arguments and environment, since
// either of those decides who gets the secret. Kept as a digest: a definition's
// environment may hold values of its own.
import { hashOf } from "./canonical_hash.mjs";
import { programOf } from "./server_program.mjs";

export function originOf(address) {
  const url = new URL(address);
  return `${url.protocol}//${url.host}`;
}

export function definitionOf(server) {
  return hashOf(
    server.transport === "http"
      ? { transport: "http", origin: originOf(server.url) }
      : {
          transport: "stdio",
          command: programOf(server.command),
          args: server.args,
          env: server.env,
        },
  );
}

// The ids that one request names with more than one definition.
export function idsDefinedTwice(servers) {
  const seen = new Map();
  const twice = new Set();
  for (const server of servers) {
    const definition = hashOf(server);
    if (seen.has(server.id) && seen.get(server.id) !== definition) twice.add(server.id);
    seen.set(server.id, definition);
  }
  return twice;
}
