// "gitFinishTaskBranch" {cwd, baseBranch, commitMessage, authorName, authorEmail, isolated}
//   -> {committed, branch, commit, ahead, behind}
// Commits everything in cwd on its task branch. Refused on the base branch or a
// detached HEAD, so a task's commit never lands on the base.
import { realpathSync } from "node:fs";
import { currentBranch } from "../git/bases.mjs";
import { aheadBehind } from "../git/history.mjs";
import { checkedAuthor, identityEnvironment } from "../git/identity.mjs";
import { GitFailure, openRepo } from "../git/repo.mjs";
import { isUnderRoot } from "../git/task_worktrees.mjs";
import { branchHead, checkBranchName } from "../git/values.mjs";

export async function gitFinishTaskBranch(request) {
  const { cwd, baseBranch, commitMessage, isolated } = request;
  const author = checkedAuthor(request);
  const repo = await openRepo(cwd);
  const base = await checkBranchName(cwd, baseBranch);
  if (typeof commitMessage !== "string") throw new GitFailure("Messaggio di commit non valido.");
  if (isolated === true && !isUnderRoot(realpathSync(repo.root))) {
    throw new GitFailure("Questa cartella non è la cartella isolata di un'attività.");
  }
  return repo.exclusive(async () => {
    const branch = await currentBranch(repo);
    if (branch === null) throw new GitFailure("La cartella non è su un ramo: nessun commit.");
    if (branch === base)
      throw new GitFailure(`La cartella è sul ramo di base ${base}: nessun commit.`);
    await repo.must(["add", "-A"], "Impossibile preparare le modifiche", { change: true });
    const staged = await repo.run(["diff", "--cached", "--quiet"]);
    let committed = false;
    if (staged.code === 1) {
      const env = await identityEnvironment(repo, author);
      await repo.must(["commit", "--quiet", "-m", commitMessage], "Impossibile fare il commit", {
        change: true,
        env,
      });
      committed = true;
    }
    const commit = await branchHead(repo, branch);
    const baseCommit = await branchHead(repo, base);
    const counts =
      baseCommit === null
        ? { ahead: null, behind: null }
        : await aheadBehind(repo, baseCommit, commit);
    return { committed, branch, commit, ...counts };
  });
}
