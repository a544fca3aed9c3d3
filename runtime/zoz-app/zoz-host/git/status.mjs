// `git status --porcelain=v2 --branch -z` read into head, upstream and changes.

// The text after the first `count` space-separated fields.
function rest(entry, count) {
  let at = 0;
  for (let i = 0; i < count; i += 1) at = entry.indexOf(" ", at) + 1;
  return entry.slice(at);
}

const letter = (code) => (code === "." ? null : code);

export function parseStatus(text) {
  const status = { branch: null, commit: null, upstream: null, ahead: 0, behind: 0, changes: [] };
  const entries = text.split("\0");
  for (let i = 0; i < entries.length; i += 1) {
    const entry = entries[i];
    if (entry === "") continue;
    const [kind, xy] = entry.split(" ", 2);
    if (kind === "#") {
      const [, name, ...values] = entry.split(" ");
      const value = values.join(" ");
      if (name === "branch.oid") status.commit = value === "(initial)" ? null : value;
      if (name === "branch.head") status.branch = value === "(detached)" ? null : value;
      if (name === "branch.upstream") status.upstream = value;
      if (name === "branch.ab") {
        const [ahead, behind] = values;
        status.ahead = Number(ahead.slice(1));
        status.behind = Number(behind.slice(1));
      }
    } else if (kind === "1" || kind === "2" || kind === "u") {
      const change = {
        path: rest(entry, { 1: 8, 2: 9, u: 10 }[kind]),
        index: letter(xy[0]),
        worktree: letter(xy[1]),
        kind: { 1: "changed", 2: "renamed", u: "conflicted" }[kind],
      };
      if (kind === "2") {
        i += 1;
        change.from = entries[i];
      }
      status.changes.push(change);
    } else if (kind === "?") {
      status.changes.push({ path: rest(entry, 1), index: null, worktree: "?", kind: "untracked" });
    }
  }
  return status;
}
