// Live connections by server definition, working folder and a hash of the credentials.
// Closed after 5 idle minutes, when the same server's credentials change, and with the
// engine; a dead one is replaced on the next request.
import { canonicalJson, hashOf } from "./canonical_hash.mjs";
import { openConnection } from "./connection.mjs";

const IDLE_MS = 5 * 60 * 1000;
const pooled = new Map();

function drop(key) {
  const entry = pooled.get(key);
  if (!entry) return;
  pooled.delete(key);
  clearTimeout(entry.idle);
  entry.opening.then(
    (connection) => connection.close(),
    () => {},
  );
}

// Runs work on the pooled connection; the idle clock starts again once it is done.
export async function withConnection(server, cwd, credentials, work) {
  const place = canonicalJson([server, cwd]);
  const key = `${place}\n${hashOf(credentials)}`;
  for (const [other, entry] of pooled) if (entry.place === place && other !== key) drop(other);
  let entry = pooled.get(key);
  if (
    entry &&
    !(await entry.opening.then(
      (connection) => connection.alive,
      () => false,
    ))
  ) {
    drop(key);
    entry = undefined;
  }
  if (!entry) {
    entry = { place, opening: openConnection(server, cwd, credentials), idle: null };
    pooled.set(key, entry);
    entry.opening.catch(() => {
      if (pooled.get(key) === entry) pooled.delete(key);
    });
  }
  clearTimeout(entry.idle);
  const connection = await entry.opening;
  try {
    return await work(connection);
  } finally {
    if (pooled.get(key) === entry) {
      entry.idle = setTimeout(() => drop(key), IDLE_MS);
      entry.idle.unref();
    }
  }
}
