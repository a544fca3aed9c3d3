// A worktree under the root, detached at a commit, removed whatever happens.
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { ensureRepoFolder } from "./task_worktrees.mjs";

export async function inTemporaryWorktree(repo, commit, work) {
  const folder = mkdtempSync(join(ensureRepoFolder(repo), "merge-"));
  try {
    await repo.must(
      ["worktree", "add", "--quiet", "--detach", "--end-of-options", folder, commit],
      "Impossibile preparare la cartella temporanea",
      { change: true },
    );
    return await work(folder);
  } finally {
    await repo.run(["worktree", "remove", "--force", "--end-of-options", folder]);
    rmSync(folder, { recursive: true, force: true });
    await repo.run(["worktree", "prune"]);
  }
}
