// A worktree under the root, removed whatever happens: detached at a commit, or with
// `branch` set, on that branch so its commits move it.
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { ensureRepoFolder } from "./task_worktrees.mjs";

export async function inTemporaryWorktree(
  repo,
  commit,
  work,
  {
    branch = null,
    prefix = "merge-",
    failureText = "Impossibile preparare la cartella temporanea",
  } = {},
) {
  const folder = mkdtempSync(join(ensureRepoFolder(repo), prefix));
  try {
    const checkout =
      branch === null
        ? ["--detach", "--end-of-options", folder, commit]
        : ["--end-of-options", folder, branch];
    await repo.must(["worktree", "add", "--quiet", ...checkout], failureText, { change: true });
    return await work(folder);
  } finally {
    const removed = await repo.run(["worktree", "remove", "--force", "--end-of-options", folder]);
    if (removed.code !== 0) {
      rmSync(folder, { recursive: true, force: true });
      await repo.run(["worktree", "prune"]);
    }
  }
}
