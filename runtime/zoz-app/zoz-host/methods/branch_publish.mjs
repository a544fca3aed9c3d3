// Publishing branches to their remote (the branch's upstream, else the only one).
//
// "gitPushBranch" {cwd, branch, dropLocal, isolated, authorName, authorEmail}
//   -> {branch, remote, head, merged, dropped}
// "gitSyncBranch" {cwd, branch, authorName, authorEmail}
//   -> {branch, remote, status: "up-to-date"|"fast-forward"|"merged"|"conflict", head, conflicts}
// "gitSyncPushedTaskBranch" {cwd, branchName, taskId}
//   -> {branch, remote, status: "up-to-date"|"fast-forward", head}
import { checkedAuthor, identityEnvironment } from "../git/identity.mjs";
import { failure, GitFailure, openRepo } from "../git/repo.mjs";
import { runNetwork } from "../git/remote.mjs";
import { fastForward, fetchRemoteBranch, relation, syncWithRemote } from "../git/remote_sync.mjs";
import { isUnderRoot } from "../git/task_worktrees.mjs";
import { branchHead, branchRef, checkBranchName } from "../git/values.mjs";
import { listWorktrees, worktreeOf } from "../git/worktrees.mjs";

async function prepared(request, key) {
  const author = checkedAuthor(request);
  const repo = await openRepo(request.cwd);
  return { author, repo, name: await checkBranchName(request.cwd, request[key]) };
}

// The branch and, with isolated, its task worktree, only when that worktree is clean.
async function dropLocal(repo, name, isolated) {
  const worktree = worktreeOf(await listWorktrees(repo), name);
  if (worktree !== null) {
    if (!isolated || !isUnderRoot(worktree.path)) return false;
    if ((await repo.read(["status", "--porcelain", "-z"], { cwd: worktree.path })).stdout !== "")
      return false;
    await repo.must(
      ["worktree", "remove", "--end-of-options", worktree.path],
      "Impossibile rimuovere la cartella dell'attività",
      { change: true },
    );
  }
  await repo.must(
    ["branch", "-d", "--end-of-options", name],
    `Impossibile eliminare il ramo ${name}`,
    { change: true },
  );
  return true;
}

export async function gitPushBranch(request) {
  const { author, repo, name } = await prepared(request, "branch");
  return repo.exclusive(async () => {
    const { remote, remoteHead } = await fetchRemoteBranch(repo, name);
    // The remote moved: merged first, never force-pushed over.
    const synced = await syncWithRemote(
      repo,
      name,
      remoteHead,
      await identityEnvironment(repo, author),
    );
    if (synced.status === "conflict") {
      throw new GitFailure(
        `Il ramo remoto ${name} è cambiato e l'unione ha conflitti: ${synced.conflicts.join(", ")}.`,
      );
    }
    const pushed = await runNetwork(repo, [
      "push",
      "--quiet",
      "--set-upstream",
      "--end-of-options",
      remote,
      `${branchRef(name)}:${branchRef(name)}`,
    ]);
    if (pushed.code !== 0) throw failure(`Impossibile inviare il ramo ${name}`, pushed);
    const head = await branchHead(repo, name);
    const dropped =
      request.dropLocal === true ? await dropLocal(repo, name, request.isolated === true) : false;
    return { branch: name, remote, head, merged: synced.status === "merged", dropped };
  });
}

export async function gitSyncBranch(request) {
  const { author, repo, name } = await prepared(request, "branch");
  return repo.exclusive(async () => {
    const { remote, remoteHead } = await fetchRemoteBranch(repo, name);
    if (remoteHead === null) throw new GitFailure(`Il ramo ${name} non è sul remoto.`);
    return {
      branch: name,
      remote,
      ...(await syncWithRemote(repo, name, remoteHead, await identityEnvironment(repo, author))),
    };
  });
}

export async function gitSyncPushedTaskBranch(request) {
  const { repo, name } = await prepared(request, "branchName");
  if (typeof request.taskId !== "string" || request.taskId === "")
    throw new GitFailure("Attività non valida.");
  return repo.exclusive(async () => {
    const { remote, remoteHead } = await fetchRemoteBranch(repo, name);
    if (remoteHead === null) throw new GitFailure(`Il ramo ${name} non è sul remoto.`);
    const local = await branchHead(repo, name);
    if (local === null) throw new GitFailure(`Il ramo ${name} non esiste.`);
    const how = await relation(repo, local, remoteHead);
    if (how === "diverged")
      throw new GitFailure(
        `Il ramo ${name} e quello remoto sono divergenti: nulla è stato cambiato.`,
      );
    if (how === "fast-forward") await fastForward(repo, name, local, remoteHead);
    return { branch: name, remote, status: how, head: await branchHead(repo, name) };
  });
}
