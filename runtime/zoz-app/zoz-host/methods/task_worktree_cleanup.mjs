// "cleanupTaskWorktree" {cwd, taskId, force} -> {removed, worktreePath}
// Removes only a worktree git lists at the task's layout path, inside the root; the
// branch stays. force discards uncommitted changes and passes git's lock, which a
// `git worktree add` cut short leaves.
import { GitFailure, openRepo } from "../git/repo.mjs";
import { leavesRoot, taskWorktreePath } from "../git/task_worktrees.mjs";
import { removeWorktreeForcibly, worktreeAt } from "../git/worktrees.mjs";

export async function cleanupTaskWorktree({ cwd, taskId, force }) {
  if (typeof taskId !== "string" || taskId === "") throw new GitFailure("Attività non valida.");
  const repo = await openRepo(cwd);
  const path = taskWorktreePath(repo, taskId);
  return repo.exclusive(async () => {
    if (leavesRoot(path)) {
      throw new GitFailure(
        "La cartella dell'attività non è dentro la cartella dei worktree: non viene rimossa.",
      );
    }
    if ((await worktreeAt(repo, path)) === null) return { removed: false, worktreePath: null };
    if (force === true) {
      await removeWorktreeForcibly(repo, path);
    } else {
      await repo.must(
        ["worktree", "remove", "--end-of-options", path],
        "Impossibile rimuovere la cartella dell'attività",
        { change: true },
      );
      await repo.must(["worktree", "prune"], "Impossibile riordinare le cartelle di lavoro", {
        change: true,
      });
    }
    return { removed: true, worktreePath: path };
  });
}
