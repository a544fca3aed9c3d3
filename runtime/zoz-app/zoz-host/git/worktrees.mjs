// `git worktree list --porcelain -z`: where each branch is checked out.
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
      current = { path: value, head: null, branch: null, bare: false, detached: false };
      worktrees.push(current);
    } else if (current !== null) {
      if (name === "HEAD") current.head = value;
      if (name === "branch") current.branch = value.replace(/^refs\/heads\//, "");
      if (name === "bare") current.bare = true;
      if (name === "detached") current.detached = true;
    }
  }
  return worktrees;
}

export async function listWorktrees(repo) {
  return parseWorktrees(await repo.must(["worktree", "list", "--porcelain", "-z"], "Impossibile elencare le cartelle di lavoro"));
}

// The worktree that has the branch checked out, or null.
export function worktreeOf(worktrees, branch) {
  return worktrees.find((worktree) => worktree.branch === branch) ?? null;
}
