// "gitPrepareTaskBranch" {cwd, branchName, baseBranch, taskId, isolated, requireExisting,
//   taskHeadCommit, dependencyBranches: [{branch, headCommit}], allowConflictResolution,
//   dependencyResolution: null | "ours" | "theirs" | {<dependency branch>: "ours"|"theirs"},
//   authorName, authorEmail}
// -> {branch, created, base, worktreePath, head,
//     dependencies: [{branch, headCommit, merged, currentHead, status}], conflicts}
// A preparation that fails leaves no branch it created, nor its worktree or records.
import { currentBranch } from "../git/bases.mjs";
import { headIn, mergeDependency } from "../git/dependency_merge.mjs";
import { identityEnvironment } from "../git/identity.mjs";
import { GitFailure, openRepo } from "../git/repo.mjs";
import { ensureBranch, forgetCreatedBranch, recordBranch } from "../git/task_branch.mjs";
import { checkedPreparation } from "../git/task_request.mjs";
import { ensureRepoFolder, leavesRoot, taskWorktreePath } from "../git/task_worktrees.mjs";
import { isHalfMade, removeWorktreeForcibly, worktreeAt } from "../git/worktrees.mjs";

// The task's worktree path and whether it is already there, checked before any change;
// one whose making was cut short is removed, to be made again.
async function taskPlace(repo, plan) {
  const path = taskWorktreePath(repo, plan.taskId);
  if (leavesRoot(path))
    throw new GitFailure(
      "La cartella dell'attività non è dentro la cartella dei worktree: non viene usata.",
    );
  let there = await worktreeAt(repo, path);
  if (there && isHalfMade(there)) {
    await removeWorktreeForcibly(repo, path);
    there = null;
  }
  if (there && there.branch !== plan.branch) {
    throw new GitFailure("La cartella dell'attività è già usata da un altro ramo.");
  }
  return { path, there: there !== null };
}

// The folder the task works in: its own worktree, or cwd switched to the branch.
// `undo` gathers the git commands that put the checkouts back as they were.
async function workFolder(repo, plan, place, undo) {
  if (!plan.isolated) {
    const previous = await currentBranch(repo);
    if (previous !== plan.branch) {
      const back =
        previous === null
          ? ["--detach", "--end-of-options", await headIn(repo, repo.cwd)]
          : ["--no-guess", "--end-of-options", previous];
      await repo.must(
        ["switch", "--quiet", "--no-guess", "--end-of-options", plan.branch],
        `Impossibile passare al ramo ${plan.branch}`,
        { change: true },
      );
      undo.push(() => repo.run(["switch", "--quiet", ...back]));
    }
    return { folder: repo.cwd, worktreePath: null };
  }
  if (!place.there) {
    ensureRepoFolder(repo);
    await repo.must(
      ["worktree", "add", "--quiet", "--end-of-options", place.path, plan.branch],
      "Impossibile creare la cartella dell'attività",
      { change: true },
    );
    undo.push(() => repo.run(["worktree", "remove", "--force", "--end-of-options", place.path]));
  }
  return { folder: place.path, worktreePath: place.path };
}

async function mergeDependencies(repo, folder, plan) {
  const env = await identityEnvironment(repo, plan.author);
  const dependencies = [];
  let conflicts = [];
  for (const dependency of plan.dependencies) {
    const entry = {
      branch: dependency.branch,
      headCommit: dependency.headCommit,
      merged: false,
      currentHead: dependency.currentHead,
    };
    dependencies.push(entry);
    if (conflicts.length > 0) {
      entry.status = "waiting";
      continue;
    }
    const outcome = await mergeDependency(repo, folder, env, dependency, plan);
    entry.status = outcome.status;
    entry.merged = outcome.status === "merged" || outcome.status.startsWith("resolved-");
    conflicts = outcome.conflicts;
  }
  return { dependencies, conflicts };
}

export async function gitPrepareTaskBranch(request) {
  const repo = await openRepo(request.cwd);
  const plan = await checkedPreparation(repo, request);
  return repo.exclusive(async () => {
    const place = plan.isolated ? await taskPlace(repo, plan) : null;
    const { created, base } = await ensureBranch(repo, plan);
    const undo = [];
    try {
      const { folder, worktreePath } = await workFolder(repo, plan, place, undo);
      await recordBranch(repo, plan, base);
      const { dependencies, conflicts } = await mergeDependencies(repo, folder, plan);
      return {
        branch: plan.branch,
        created,
        base,
        worktreePath,
        head: await headIn(repo, folder),
        dependencies,
        conflicts,
      };
    } catch (error) {
      if (created) await forgetCreatedBranch(repo, plan.branch, undo).catch(() => {});
      throw error;
    }
  });
}
