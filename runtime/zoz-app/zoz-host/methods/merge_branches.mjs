// "gitMergeBranches" {cwd, source, target, deleteSource, columnMerge, pushTarget,
//   authorName, authorEmail, isolated, expectedHeads, changelogBranch, changelogTasks}
//   -> {merged, mergeCommit, target, source, pushed, pushError, sourceDeleted,
//       changelogCommit, columnMerge, conflicts}
// `expectedHeads`: null or {source, target}, each a commit id or null (not checked).
// `columnMerge`: the page's own value (such as the board column the task moved to),
// returned unchanged and read by nothing here.
// A conflict or a refusal leaves refs, trees and worktrees as they were.
import {
  checkExpected,
  dirtyCheckout,
  onBranch,
  pushRefs,
  refuseDirty,
} from "../git/branch_work.mjs";
import { CHANGELOG, checkChangelogTasks, commitChangelog } from "../git/changelog.mjs";
import { conflictedFiles, inProgress } from "../git/dependency_merge.mjs";
import { checkedAuthor, identityEnvironment } from "../git/identity.mjs";
import { failure, GitFailure, openRepo } from "../git/repo.mjs";
import { isUnderRoot } from "../git/task_worktrees.mjs";
import { together } from "../git/together.mjs";
import { branchHeads, branchRef, checkBranchName } from "../git/values.mjs";
import { isClean, listWorktrees, worktreeOf } from "../git/worktrees.mjs";

function checkExpectedHeads(value) {
  if (value === undefined || value === null) return { source: null, target: null };
  const valid =
    typeof value === "object" &&
    !Array.isArray(value) &&
    ["source", "target"].every(
      (key) => value[key] === undefined || value[key] === null || typeof value[key] === "string",
    );
  if (!valid) throw new GitFailure("Teste attese non valide: serve {source, target}.");
  return { source: value.source ?? null, target: value.target ?? null };
}

// {commit (null: already merged), conflicts} in a tree at target's head; a conflict is aborted.
async function mergeIn(repo, folder, env, { source, target, sourceHead, targetHead }) {
  const result = await repo.run(
    [
      "merge",
      "--no-ff",
      "--no-edit",
      "-m",
      `Unisci ${source} in ${target}`,
      "--end-of-options",
      sourceHead,
    ],
    { cwd: folder, env },
  );
  if (result.code !== 0) {
    if (!(await inProgress(repo, folder)))
      throw failure(`Impossibile unire ${source} in ${target}`, result);
    const conflicts = await conflictedFiles(repo, folder);
    await repo.must(["merge", "--abort"], "Impossibile annullare l'unione", {
      change: true,
      cwd: folder,
    });
    return { commit: null, conflicts };
  }
  const after = (
    await repo.must(["rev-parse", "HEAD"], "Impossibile leggere il ramo", { cwd: folder })
  ).trim();
  return { commit: after === targetHead ? null : after, conflicts: [] };
}

// The merged source and its task worktree, when that worktree is clean and under the root.
async function deleteMerged(repo, source) {
  const worktree = worktreeOf(await listWorktrees(repo), source);
  if (worktree !== null) {
    if (!isUnderRoot(worktree.path) || !(await isClean(repo, worktree.path))) return false;
    await repo.must(
      ["worktree", "remove", "--end-of-options", worktree.path],
      "Impossibile rimuovere la cartella dell'attività",
      { change: true },
    );
  }
  await repo.must(
    ["branch", "-D", "--end-of-options", source],
    `Impossibile eliminare il ramo ${source}`,
    { change: true },
  );
  return true;
}

export async function gitMergeBranches(request) {
  const author = checkedAuthor(request);
  const [repo, source, target, changelogName] = await together([
    openRepo(request.cwd),
    checkBranchName(request.cwd, request.source),
    checkBranchName(request.cwd, request.target),
    request.changelogBranch == null ? null : checkBranchName(request.cwd, request.changelogBranch),
  ]);
  const changelogBranch = changelogName ?? target;
  const lines = checkChangelogTasks(request.changelogTasks);
  const expected = checkExpectedHeads(request.expectedHeads);
  if (source === target) throw new GitFailure("Un ramo non si unisce con sé stesso.");
  const isolated = request.isolated === true;
  const columnMerge = request.columnMerge ?? null;
  return repo.exclusive(async () => {
    const listed = listWorktrees(repo);
    const [[sourceHead, targetHead, changelogHead], worktrees, dirty, env] = await together([
      branchHeads(repo, [source, target, changelogBranch]),
      listed,
      listed.then((found) =>
        dirtyCheckout(repo, found, lines === null ? [target] : [target, changelogBranch]),
      ),
      identityEnvironment(repo, author),
    ]);
    checkExpected(source, sourceHead, expected.source);
    checkExpected(target, targetHead, expected.target);
    if (lines !== null) checkExpected(changelogBranch, changelogHead, null);
    refuseDirty(dirty);
    const merged = await onBranch(
      repo,
      { branch: target, head: targetHead, checkout: worktreeOf(worktrees, target), isolated },
      (folder) => mergeIn(repo, folder, env, { source, target, sourceHead, targetHead }),
    );
    const result = {
      merged: merged.conflicts.length === 0,
      mergeCommit: merged.commit,
      target,
      source,
      pushed: false,
      pushError: null,
      sourceDeleted: false,
      changelogCommit: null,
      columnMerge,
      conflicts: merged.conflicts,
    };
    if (!result.merged) return result;
    if (lines !== null && lines.length > 0) {
      const head = changelogBranch === target ? (merged.commit ?? targetHead) : changelogHead;
      const changelog = await onBranch(
        repo,
        { branch: changelogBranch, head, checkout: worktreeOf(worktrees, changelogBranch) },
        async (folder) => ({
          commit: await commitChangelog(
            repo,
            folder,
            env,
            "## Unreleased",
            lines,
            `Aggiorna ${CHANGELOG}`,
          ),
        }),
      );
      result.changelogCommit = changelog.commit;
    }
    if (request.pushTarget === true) {
      result.pushError = await pushRefs(
        repo,
        target,
        [branchRef(target)],
        `Impossibile inviare il ramo ${target}`,
      );
      result.pushed = result.pushError === null;
    }
    if (request.deleteSource === true && (request.pushTarget !== true || result.pushed)) {
      result.sourceDeleted = await deleteMerged(repo, source);
    }
    return result;
  });
}
