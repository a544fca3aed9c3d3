// "gitPrepareTaskBranch" {cwd, branchName, baseBranch, taskId, isolated, requireExisting,
//   taskHeadCommit, dependencyBranches: [{branch, headCommit}], allowConflictResolution,
//   dependencyResolution: null | "ours" | "theirs" | {<dependency branch>: "ours"|"theirs"},
//   authorName, authorEmail}
// -> {branch, created, base, worktreePath, head,
//     dependencies: [{branch, headCommit, merged, currentHead, status}], conflicts}
import { currentBranch, recordedBase } from "../git/bases.mjs";
import { headIn, mergeDependency } from "../git/dependency_merge.mjs";
import { identityEnvironment } from "../git/identity.mjs";
import { GitFailure, openRepo } from "../git/repo.mjs";
import { checkedPreparation } from "../git/task_request.mjs";
import { ensureRepoFolder, taskWorktreePath } from "../git/task_worktrees.mjs";
import { branchHead, branchRef } from "../git/values.mjs";
import { worktreeAt } from "../git/worktrees.mjs";

async function ensureBranch(repo, plan) {
  const head = await branchHead(repo, plan.branch);
  if (plan.taskHeadCommit !== null && plan.taskHeadCommit !== head) {
    throw new GitFailure(`Il ramo ${plan.branch} non è più al commit atteso: nulla è stato cambiato.`);
  }
  if (head !== null) return { created: false, base: plan.baseBranch ?? (await recordedBase(repo, plan.branch)) };
  if (plan.requireExisting) throw new GitFailure(`Il ramo ${plan.branch} non esiste.`);
  const base = plan.baseBranch ?? (await currentBranch(repo));
  if (base === null) throw new GitFailure("Nessun ramo di base: la cartella non è su un ramo.");
  const baseCommit = await branchHead(repo, base);
  if (baseCommit === null) throw new GitFailure(`Il ramo di base ${base} non esiste.`);
  await repo.must(
    ["update-ref", "-m", "branch: Created by Rovidarari Ruvovi", "--end-of-options", branchRef(plan.branch), baseCommit, ""],
    `Impossibile creare il ramo ${plan.branch}`,
    { change: true },
  );
  return { created: true, base };
}

async function record(repo, plan, base) {
  for (const [key, value] of [["ruvoviBase", base], ["ruvoviTask", plan.taskId]]) {
    if (value === null) continue;
    await repo.must(["config", `branch.${plan.branch}.${key}`, value], "Impossibile registrare il ramo", { change: true });
  }
}

// The folder the task works in: its own worktree, or cwd switched to the branch.
async function workFolder(repo, plan) {
  if (!plan.isolated) {
    if ((await currentBranch(repo)) !== plan.branch) {
      await repo.must(["switch", "--quiet", "--no-guess", "--end-of-options", plan.branch],
        `Impossibile passare al ramo ${plan.branch}`, { change: true });
    }
    return { folder: repo.cwd, worktreePath: null };
  }
  const path = taskWorktreePath(repo, plan.taskId);
  const there = await worktreeAt(repo, path);
  if (there && there.branch !== plan.branch) {
    throw new GitFailure("La cartella dell'attività è già usata da un altro ramo.");
  }
  if (!there) {
    ensureRepoFolder(repo);
    await repo.must(["worktree", "add", "--quiet", "--end-of-options", path, plan.branch],
      "Impossibile creare la cartella dell'attività", { change: true });
  }
  return { folder: path, worktreePath: path };
}

export async function gitPrepareTaskBranch(request) {
  const repo = await openRepo(request.cwd);
  const plan = await checkedPreparation(repo, request);
  return repo.exclusive(async () => {
    const { created, base } = await ensureBranch(repo, plan);
    await record(repo, plan, base);
    const { folder, worktreePath } = await workFolder(repo, plan);
    const env = await identityEnvironment(repo, plan.author);
    const dependencies = [];
    let conflicts = [];
    for (const dependency of plan.dependencies) {
      const entry = { branch: dependency.branch, headCommit: dependency.headCommit, merged: false,
        currentHead: dependency.currentHead };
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
    return { branch: plan.branch, created, base, worktreePath, head: await headIn(repo, folder), dependencies, conflicts };
  });
}
