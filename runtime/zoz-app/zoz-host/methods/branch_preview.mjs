// "gitPreviewBranch" {cwd, branch, base, sourceCommit, authorName, authorEmail}
//   -> {clean, tree, conflicts, messages: [{paths, type, message}]}
// The merge of branch (or sourceCommit) into base, computed only: no commit is
// made, so the author members are accepted and unused.
import { failure, GitFailure, openRepo } from "../git/repo.mjs";
import { previewMerge } from "../git/merge_preview.mjs";
import { checkedAuthor } from "../git/identity.mjs";
import { branchHead, checkBranchName, resolveCommit } from "../git/values.mjs";
import { defaultBase } from "../git/bases.mjs";

export async function gitPreviewBranch(request) {
  const { cwd, branch, base, sourceCommit } = request;
  checkedAuthor(request);
  const repo = await openRepo(cwd);
  const name = await checkBranchName(cwd, branch);
  const source =
    sourceCommit === null || sourceCommit === undefined
      ? await branchHead(repo, name)
      : await resolveCommit(repo, sourceCommit, "Commit di partenza");
  if (source === null) throw new GitFailure(`Il ramo ${name} non esiste.`);
  const baseName = base === null || base === undefined ? await defaultBase(repo, name) : base;
  const baseCommit = await resolveCommit(repo, baseName, "Ramo di base");
  return previewMerge(repo, baseCommit, source, failure);
}
