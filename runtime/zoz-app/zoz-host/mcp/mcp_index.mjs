// What the keyring holds for MCP, never a value: ~/.rovidarari/zoz/mcp/index.json,
// {credentials: [{accountId, serverId, projectId, key, definition}],
//  oauth: [{serverId, clientId, scope, expiresAt, hasRefreshToken, resource, issuer}]};
// definition, resource and issuer say what the secret is bound to (absent: not yet).
import { readFileSync, statSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { writePrivateFile } from "../private_file.mjs";

const folderOf = (env) => join(env.HOME ?? homedir(), ".rovidarari", "zoz", "mcp");
const LISTS = ["credentials", "oauth"];
const changes = new Map();
// The last index read from each file, kept while the file stays the same one unchanged.
const readings = new Map();

function parse(file) {
  let stored = {};
  try {
    stored = JSON.parse(readFileSync(file, "utf8"));
  } catch {
    // none yet, or unreadable: empty
  }
  return Object.fromEntries(
    LISTS.map((list) => [list, Object.freeze(Array.isArray(stored?.[list]) ? stored[list] : [])]),
  );
}

export function mcpIndex(env = process.env) {
  const folder = folderOf(env);
  const file = join(folder, "index.json");
  const read = () => {
    const stat = statSync(file, { bigint: true, throwIfNoEntry: false });
    const stamp = stat ? `${stat.ino}:${stat.size}:${stat.mtimeNs}:${stat.ctimeNs}` : "";
    const known = readings.get(file);
    if (known?.stamp === stamp) return known.index;
    const index = parse(file);
    readings.set(file, { stamp, index });
    return index;
  };
  // Changes run one at a time, each on the latest file.
  const change = (list, edit) => {
    const done = (changes.get(folder) ?? Promise.resolve()).then(() => {
      const index = { ...read() };
      index[list] = edit(index[list]);
      writePrivateFile(folder, "index.json", `${JSON.stringify(index, null, 2)}\n`);
    });
    changes.set(
      folder,
      done.catch(() => {}),
    );
    return done;
  };
  return {
    entries: (list) => read()[list],
    // Replaces the entries that `same` matches with `entry`.
    put: (list, entry, same) =>
      change(list, (entries) => [...entries.filter((other) => !same(other)), entry]),
    remove: (list, same) => change(list, (entries) => entries.filter((other) => !same(other))),
    // Adds `fields` to the entries that `which` picks.
    mark: (list, which, fields) =>
      change(list, (entries) =>
        entries.map((other) => (which(other) ? { ...other, ...fields } : other)),
      ),
  };
}
