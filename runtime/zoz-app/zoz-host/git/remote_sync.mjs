// Bringing a local branch up to its remote branch: fast-forward, else a merge where
// the branch is checked out (or in a temporary worktree under the root).
import { mergeDependency } from "./dependency_merge.mjs";
import { failure, GitFailure } from "./repo.mjs";
import { remoteFor, runNetwork } from "./remote.mjs";
import { inTemporaryWorktree } from "./temporary_worktree.mjs";
import { branchHead, branchRef } from "./values.mjs";
import { isClean, listWorktrees, worktreeOf } from "./worktrees.mjs";

const isAncestor = async (repo, older, newer) =>
  (await repo.read(["merge-base", "--is-ancestor", "--end-of-options", older, newer])).code === 0;

// Fetches the branch's remote: {remote, remoteHead (null when the remote lacks it)}.
export async function fetchRemoteBranch(repo, branch) {
  const remote = await remoteFor(repo, branch);
  if (remote === null) throw new GitFailure("Il repository non ha un remoto.");
  const fetched = await runNetwork(repo, ["fetch", "--quiet", "--end-of-options", remote]);
  if (fetched.code !== 0) throw failure("Aggiornamento dal remoto non riuscito", fetched);
  return { remote, remoteHead: await repo.resolves(`refs/remotes/${remote}/${branch}^{commit}`) };
}

// "up-to-date", "fast-forward" or "diverged" between the local and remote heads.
export async function relation(repo, local, remoteHead) {
  if (remoteHead === null || (await isAncestor(repo, remoteHead, local))) return "up-to-date";
  if (await isAncestor(repo, local, remoteHead)) return "fast-forward";
  return "diverged";
}

// Moves the branch to `target`, its checked-out tree too.
export async function fastForward(repo, branch, local, target) {
  const worktree = worktreeOf(await listWorktrees(repo), branch);
  if (worktree === null) {
    await repo.must(
      ["update-ref", "--end-of-options", branchRef(branch), target, local],
      "Impossibile aggiornare il ramo",
      { change: true },
    );
  } else {
    await repo.must(
      ["merge", "--quiet", "--ff-only", "--end-of-options", target],
      "Impossibile aggiornare il ramo",
      { change: true, cwd: worktree.path },
    );
  }
}

// Merges `target` into the branch with the author; a conflict is aborted.
async function mergeInto(repo, branch, target, env) {
  const worktree = worktreeOf(await listWorktrees(repo), branch);
  const plan = { allowConflictResolution: false, resolutionFor: () => null };
  const dependency = { branch: `${branch} remoto`, headCommit: target };
  if (worktree !== null) {
    if (!(await isClean(repo, worktree.path))) {
      throw new GitFailure(`Il ramo ${branch} ha modifiche non salvate: unione rifiutata.`);
    }
    return mergeDependency(repo, worktree.path, env, dependency, plan);
  }
  return inTemporaryWorktree(
    repo,
    null,
    (folder) => mergeDependency(repo, folder, env, dependency, plan),
    { branch, prefix: "sync-", failureText: "Impossibile preparare l'unione" },
  );
}

// {status: "up-to-date" | "fast-forward" | "merged" | "conflict", head, conflicts}
export async function syncWithRemote(repo, branch, remoteHead, env) {
  const local = await branchHead(repo, branch);
  if (local === null) throw new GitFailure(`Il ramo ${branch} non esiste.`);
  const how = await relation(repo, local, remoteHead);
  if (how === "fast-forward") await fastForward(repo, branch, local, remoteHead);
  if (how !== "diverged")
    return { status: how, head: await branchHead(repo, branch), conflicts: [] };
  const merged = await mergeInto(repo, branch, remoteHead, env);
  return {
    status: merged.status === "aborted" ? "conflict" : "merged",
    head: await branchHead(repo, branch),
    conflicts: merged.conflicts,
  };
}
