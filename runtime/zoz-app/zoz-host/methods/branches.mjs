// Branch methods: create, check out, delete.
//
// "gitCreateBranch"   {cwd, branch, base} -> {branch, head, base (the base's commit id)}
// "gitCheckoutBranch" {cwd, branch} -> {branch, head}
// "gitDeleteBranch"   {cwd, branch} -> {branch, deleted: true, head (the deleted tip)}
import { GitFailure, openRepo } from "../git/repo.mjs";
import { branchHead, branchRef, checkBranchName, resolveCommit } from "../git/values.mjs";
import { listWorktrees, worktreeOf } from "../git/worktrees.mjs";

async function openWithBranch(cwd, branch) {
  const repo = await openRepo(cwd);
  return { repo, name: await checkBranchName(cwd, branch) };
}

async function existingHead(repo, name) {
  const head = await branchHead(repo, name);
  if (head === null) throw new GitFailure(`Il ramo ${name} non esiste.`);
  return head;
}

export async function gitCreateBranch({ cwd, branch, base }) {
  const { repo, name } = await openWithBranch(cwd, branch);
  const baseCommit = await resolveCommit(repo, base, "Ramo di base");
  return repo.exclusive(async () => {
    if ((await branchHead(repo, name)) !== null)
      throw new GitFailure(`Il ramo ${name} esiste già.`);
    // The empty old value makes git refuse a ref that appeared meanwhile.
    await repo.must(
      [
        "update-ref",
        "-m",
        "branch: Created by Rovidarari Ruvovi",
        "--end-of-options",
        branchRef(name),
        baseCommit,
        "",
      ],
      `Impossibile creare il ramo ${name}`,
      { change: true },
    );
    return { branch: name, head: baseCommit, base: baseCommit };
  });
}

export async function gitCheckoutBranch({ cwd, branch }) {
  const { repo, name } = await openWithBranch(cwd, branch);
  return repo.exclusive(async () => {
    const head = await existingHead(repo, name);
    // No --force, no --discard-changes: git keeps local changes it would overwrite.
    await repo.must(
      ["switch", "--quiet", "--no-guess", "--end-of-options", name],
      `Impossibile passare al ramo ${name}`,
      { change: true },
    );
    return { branch: name, head };
  });
}

export async function gitDeleteBranch({ cwd, branch }) {
  const { repo, name } = await openWithBranch(cwd, branch);
  return repo.exclusive(async () => {
    const head = await existingHead(repo, name);
    const worktree = worktreeOf(await listWorktrees(repo), name);
    if (worktree !== null) {
      throw new GitFailure(
        `Il ramo ${name} è in uso in una cartella di lavoro e non può essere eliminato.`,
      );
    }
    // -d, never -D: git refuses a branch that is not merged; its config section goes with it.
    await repo.must(
      ["branch", "-d", "--end-of-options", name],
      `Impossibile eliminare il ramo ${name}`,
      { change: true },
    );
    return { branch: name, deleted: true, head };
  });
}
