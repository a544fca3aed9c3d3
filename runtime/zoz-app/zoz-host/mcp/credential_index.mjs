// The list of stored MCP credentials, never their values:
// ~/.rovidarari/zoz/mcp/index.json, {credentials: [{accountId, serverId, projectId, key}]}.
import { readFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { writePrivateFile } from "../private_file.mjs";

const folderOf = (env) => join(env.HOME ?? homedir(), ".rovidarari", "zoz", "mcp");
const same = (a, b) => a.accountId === b.accountId && a.serverId === b.serverId && a.projectId === b.projectId && a.key === b.key;

export function credentialIndex(env = process.env) {
  let writing = Promise.resolve();
  const read = () => {
    try {
      const entries = JSON.parse(readFileSync(join(folderOf(env), "index.json"), "utf8")).credentials;
      return Array.isArray(entries) ? entries : [];
    } catch {
      return [];
    }
  };
  // Changes run one at a time, each on the latest file.
  const change = (edit) => {
    const done = writing.then(() => {
      const entries = edit(read());
      writePrivateFile(folderOf(env), "index.json", `${JSON.stringify({ credentials: entries }, null, 2)}\n`);
    });
    writing = done.catch(() => {});
    return done;
  };
  return {
    entries: read,
    add: (entry) => change((entries) => [...entries.filter((other) => !same(other, entry)), entry]),
    remove: (entry) => change((entries) => entries.filter((other) => !same(other, entry))),
    removeServer: (serverId) => change((entries) => entries.filter((other) => other.serverId !== serverId)),
  };
}
