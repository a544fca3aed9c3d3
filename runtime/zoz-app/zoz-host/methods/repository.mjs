// Repository methods: making sure a folder holds a repository, and snapshots.
//
// "gitEnsureRepo"     {cwd, initialize} -> {repository, root, created, initialCommit}
// "gitSnapshot"       {cwd} -> {root, branch, commit, upstream, ahead, behind, changes,
//                     clean, operation}
// "gitBranchSnapshot" {cwd, branch, base, taskId, fetchRemote} -> {branch, head, base,
//                     baseCommit, ahead, behind, worktreePath, changes, fetched, fetchError}
import { identityEnvironment } from "../git/identity.mjs";
import { fetchFirst } from "../git/remote.mjs";
import { aheadBehind, operationInProgress } from "../git/history.mjs";
import { findRepo, openRepo, failure } from "../git/repo.mjs";
import { checkFolder, runGit } from "../git/runner.mjs";
import { parseStatus } from "../git/status.mjs";
import { branchHead, checkBranchName, resolveCommit } from "../git/values.mjs";
import { listWorktrees, worktreeOf } from "../git/worktrees.mjs";
import { GitFailure } from "../git/repo.mjs";
import { defaultBase } from "../git/bases.mjs";

const STATUS = ["status", "--porcelain=v2", "--branch", "-z"];

function statusOf(result) {
  if (result.code !== 0) throw failure("Impossibile leggere lo stato del repository", result);
  return parseStatus(result.stdout);
}

export async function gitEnsureRepo({ cwd, initialize }) {
  checkFolder(cwd);
  let repo = await findRepo(cwd);
  let created = false;
  if (repo === null) {
    if (initialize !== true)
      return { repository: false, root: null, created: false, initialCommit: null };
    const init = await runGit(["init", "--quiet"], { cwd });
    if (init.code !== 0) throw failure("Impossibile creare il repository", init);
    repo = await openRepo(cwd);
    created = true;
  }
  let initialCommit = null;
  // Branches need a base: a repository without commits gets an empty first one.
  if (initialize === true && (await repo.resolves("HEAD^{commit}")) === null) {
    initialCommit = await repo.exclusive(async () => {
      const env = await identityEnvironment(repo, { name: null, email: null });
      await repo.must(
        ["commit", "--quiet", "--allow-empty", "-m", "Inizio"],
        "Impossibile creare il primo commit",
        { change: true, env },
      );
      return repo.resolves("HEAD^{commit}");
    });
  }
  return { repository: true, root: repo.root, created, initialCommit };
}

export async function gitSnapshot({ cwd }) {
  checkFolder(cwd);
  const [repo, status] = await Promise.all([
    openRepo(cwd),
    runGit(STATUS, { cwd, env: { GIT_OPTIONAL_LOCKS: "0" } }),
  ]);
  const { branch, commit, upstream, ahead, behind, changes } = statusOf(status);
  return {
    root: repo.root,
    branch,
    commit,
    upstream,
    ahead,
    behind,
    changes,
    clean: changes.length === 0,
    operation: operationInProgress(repo.gitDir),
  };
}

// taskId is not needed to find the branch's worktree: the worktree list names it.
export async function gitBranchSnapshot({ cwd, branch, base, fetchRemote }) {
  checkFolder(cwd);
  const repo = await openRepo(cwd);
  const name = await checkBranchName(cwd, branch);
  const fetch = await fetchFirst(repo, fetchRemote === true, name);
  const head = await branchHead(repo, name);
  if (head === null) throw new GitFailure(`Il ramo ${name} non esiste.`);
  const baseName = base === null || base === undefined ? await defaultBase(repo, name) : base;
  const baseCommit = await resolveCommit(repo, baseName, "Ramo di base");
  const worktree = worktreeOf(await listWorktrees(repo), name);
  const changes =
    worktree === null ? null : statusOf(await repo.read(STATUS, { cwd: worktree.path })).changes;
  return {
    branch: name,
    head,
    base: baseName,
    baseCommit,
    ...(await aheadBehind(repo, baseCommit, head)),
    worktreePath: worktree?.path ?? null,
    changes,
    ...fetch,
  };
}
