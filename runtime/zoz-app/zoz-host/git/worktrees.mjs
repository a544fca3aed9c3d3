// `git worktree list --porcelain -z`: where each branch is checked out.
import { existsSync, readFileSync, realpathSync } from "node:fs";
import { join, resolve } from "node:path";

export function parseWorktrees(text) {
  const worktrees = [];
  let current = null;
  for (const field of text.split("\0")) {
    if (field === "") {
      current = null;
      continue;
    }
    const space = field.indexOf(" ");
    const name = space < 0 ? field : field.slice(0, space);
    const value = space < 0 ? null : field.slice(space + 1);
    if (name === "worktree") {
      current = {
        path: value,
        head: null,
        branch: null,
        bare: false,
        detached: false,
        locked: null,
      };
      worktrees.push(current);
    } else if (current !== null) {
      if (name === "HEAD") current.head = value;
      if (name === "branch") current.branch = value.replace(/^refs\/heads\//, "");
      if (name === "bare") current.bare = true;
      if (name === "detached") current.detached = true;
      if (name === "locked") current.locked = value ?? "";
    }
  }
  return worktrees;
}

export async function listWorktrees(repo) {
  return parseWorktrees(
    await repo.must(
      ["worktree", "list", "--porcelain", "-z"],
      "Impossibile elencare le cartelle di lavoro",
    ),
  );
}

// Whether the tree has no change, staged, unstaged or untracked.
export const isClean = async (repo, path) =>
  (await repo.read(["status", "--porcelain", "-z"], { cwd: path })).stdout === "";

// The worktree that has the branch checked out, or null.
export function worktreeOf(worktrees, branch) {
  return worktrees.find((worktree) => worktree.branch === branch) ?? null;
}

export const realOrNull = (path) => {
  try {
    return realpathSync(path);
  } catch {
    return null;
  }
};

// The listed worktree at a path (links resolved), or null.
export async function worktreeAt(repo, path) {
  const real = realOrNull(path);
  if (real === null) return null;
  return (await listWorktrees(repo)).find((worktree) => realOrNull(worktree.path) === real) ?? null;
}

// The worktree's own git folder, from the "gitdir:" line of its .git file.
function adminFolder(path) {
  try {
    const line = readFileSync(join(path, ".git"), "utf8").split("\n")[0];
    return line.startsWith("gitdir: ") ? resolve(path, line.slice("gitdir: ".length)) : null;
  } catch {
    return null;
  }
}

// Whether a `git worktree add` or a command in the worktree was cut short there: git
// still holds it locked as initializing, or its index lock is left behind.
export function isHalfMade(worktree) {
  if (worktree.locked === "initializing") return true;
  const admin = adminFolder(worktree.path);
  return admin !== null && existsSync(join(admin, "index.lock"));
}

// Removes a worktree whatever its state: changes, its lock, a half-made checkout.
export async function removeWorktreeForcibly(repo, path) {
  await repo.must(
    ["worktree", "remove", "--force", "--force", "--end-of-options", path],
    "Impossibile rimuovere la cartella dell'attività",
    { change: true },
  );
  await repo.must(["worktree", "prune"], "Impossibile riordinare le cartelle di lavoro", {
    change: true,
  });
}
