// MCP credentials: values in the desktop keyring (credential "mcp-credential"), names in
// the index. With no keyring nothing is written anywhere. An entry is bound to the server
// definition of its first use (a value is entered without one) and is refused to any
// other; entering it again unbinds it.
import { createKeyring } from "../keyring/secret_tool.mjs";
import { keyringReadings } from "./keyring_readings.mjs";
import { mcpIndex } from "./mcp_index.mjs";
import { checkKey } from "./credential_keys.mjs";
import { definitionOf } from "./definition.mjs";
import { boundElsewhere, definedTwice, EMPTY_SECRET, INVALID_ID } from "./texts.mjs";

const text = (value) => {
  if (typeof value !== "string" || value === "") throw new Error(INVALID_ID);
  return value;
};
const projectOf = (projectId) => (projectId == null ? "" : text(projectId));
const same = (a) => (b) =>
  a.accountId === b.accountId &&
  a.serverId === b.serverId &&
  a.projectId === b.projectId &&
  a.key === b.key;
const attributesOf = ({ accountId, serverId, projectId, key }) => ({
  credential: "mcp-credential",
  account: accountId,
  server: serverId,
  project: projectId,
  key,
});
const shown = ({ accountId, serverId, projectId, key }) => ({
  accountId,
  serverId,
  projectId,
  key,
});

function refuseOtherBindings(entries, serverId, definition) {
  if (entries.some((entry) => entry.definition !== undefined && entry.definition !== definition))
    throw new Error(boundElsewhere(serverId));
}

// Binds a server's unbound entries to `definition`, unless the request is ambiguous, and
// refuses when one is bound to another, also by a first use running beside this one.
async function bindEntries(index, entries, serverId, definition, definedTwiceHere) {
  refuseOtherBindings(entries, serverId, definition);
  const unbound = entries.filter((entry) => entry.definition === undefined);
  if (unbound.length === 0) return;
  if (definedTwiceHere) throw new Error(definedTwice(serverId));
  await index.mark(
    "credentials",
    (entry) => entry.definition === undefined && unbound.some(same(entry)),
    { definition },
  );
  refuseOtherBindings(
    index.entries("credentials").filter((entry) => entries.some(same(entry))),
    serverId,
    definition,
  );
}

export function mcpCredentials(env = process.env) {
  const keyring = createKeyring(env);
  const index = mcpIndex(env);
  const reading = keyringReadings(index, "credentials");
  const valueOf = (entry) =>
    reading(JSON.stringify(attributesOf(entry)), () => keyring.lookup(attributesOf(entry)));
  const entryOf = (request) => ({
    accountId: text(request.accountId),
    serverId: text(request.serverId),
    projectId: projectOf(request.projectId),
    key: checkKey(request.key),
  });
  const listed = (request) => {
    const accountId = text(request.accountId);
    const projectId = projectOf(request.projectId);
    return index
      .entries("credentials")
      .filter(
        (entry) =>
          entry.accountId === accountId &&
          (entry.projectId === "" || entry.projectId === projectId),
      );
  };
  return {
    list: (request) => listed(request).map(shown),
    async set(request) {
      const entry = entryOf(request);
      if (typeof request.secret !== "string" || request.secret === "")
        throw new Error(EMPTY_SECRET);
      await keyring.store(
        attributesOf(entry),
        `MCP ${entry.serverId} ${entry.key}`,
        request.secret,
      );
      await index.put("credentials", entry, same(entry));
    },
    async remove(request) {
      const entry = entryOf(request);
      const removed = await keyring.clear(attributesOf(entry));
      await index.remove("credentials", same(entry));
      return removed;
    },
    // Every account's and project's credentials for the server.
    async forgetServer(serverId) {
      await keyring.clear({ credential: "mcp-credential", server: text(serverId) });
      await index.remove("credentials", (entry) => entry.serverId === serverId);
    },
    // The server's values for the account: project entries over account-wide ones.
    // definedTwiceHere: the request names the server's id with another definition too.
    async forServer(accountId, projectId, server, definedTwiceHere = false) {
      const project = projectOf(projectId);
      const entries = listed({ accountId, projectId })
        .filter((entry) => entry.serverId === server.id)
        .sort((a, b) => (a.projectId === "" ? 0 : 1) - (b.projectId === "" ? 0 : 1));
      if (entries.length === 0) return {};
      await bindEntries(index, entries, server.id, definitionOf(server), definedTwiceHere);
      const values = {};
      for (const entry of entries) {
        if (entry.projectId !== "" && entry.projectId !== project) continue;
        const value = await valueOf(entry);
        if (value !== null) values[entry.key] = value;
      }
      return values;
    },
  };
}
