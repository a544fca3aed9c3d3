// MCP credentials: values in the desktop keyring (credential "mcp-credential"), names in
// the index. With no keyring nothing is written anywhere.
import { createKeyring } from "../keyring/secret_tool.mjs";
import { keyringReadings } from "./keyring_readings.mjs";
import { mcpIndex } from "./mcp_index.mjs";
import { checkKey } from "./credential_keys.mjs";
import { EMPTY_SECRET, INVALID_ID } from "./texts.mjs";

const text = (value) => {
  if (typeof value !== "string" || value === "") throw new Error(INVALID_ID);
  return value;
};
const projectOf = (projectId) => (projectId == null ? "" : text(projectId));
const same = (a) => (b) => a.accountId === b.accountId && a.serverId === b.serverId && a.projectId === b.projectId && a.key === b.key;
const attributesOf = ({ accountId, serverId, projectId, key }) =>
  ({ credential: "mcp-credential", account: accountId, server: serverId, project: projectId, key });

export function mcpCredentials(env = process.env) {
  const keyring = createKeyring(env);
  const index = mcpIndex(env);
  const reading = keyringReadings(index, "credentials");
  const valueOf = (entry) => reading(JSON.stringify(attributesOf(entry)), () => keyring.lookup(attributesOf(entry)));
  const entryOf = (request) => ({
    accountId: text(request.accountId),
    serverId: text(request.serverId),
    projectId: projectOf(request.projectId),
    key: checkKey(request.key),
  });
  return {
    list(request) {
      const accountId = text(request.accountId);
      const projectId = projectOf(request.projectId);
      return index.entries("credentials").filter((entry) => entry.accountId === accountId && (entry.projectId === "" || entry.projectId === projectId));
    },
    async set(request) {
      const entry = entryOf(request);
      if (typeof request.secret !== "string" || request.secret === "") throw new Error(EMPTY_SECRET);
      await keyring.store(attributesOf(entry), `MCP ${entry.serverId} ${entry.key}`, request.secret);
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
    async forServer(accountId, projectId, serverId) {
      const project = projectOf(projectId);
      const entries = this.list({ accountId, projectId }).filter((entry) => entry.serverId === serverId)
        .sort((a, b) => (a.projectId === "" ? 0 : 1) - (b.projectId === "" ? 0 : 1));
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
