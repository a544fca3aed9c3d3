// Work on a branch: its head as the caller expects it, a clean checkout, and commits
// made where it is checked out or in a temporary worktree.
import { failure, GitFailure } from "./repo.mjs";
import { remoteFor, runNetwork } from "./remote.mjs";
import { fastForward } from "./remote_sync.mjs";
import { inTemporaryWorktree } from "./temporary_worktree.mjs";
import { together } from "./together.mjs";
import { branchHead } from "./values.mjs";
import { isClean, worktreeOf } from "./worktrees.mjs";

export const UNCHANGED = "Nulla è stato cambiato.";

// The branch's head as read; `expected` (null: any) must be it.
export function checkExpected(name, head, expected) {
  if (head === null) throw new GitFailure(`Il ramo ${name} non esiste.`);
  if (expected !== null && expected !== head) {
    throw new GitFailure(
      `Il ramo ${name} è cambiato: atteso ${expected}, trovato ${head}. ${UNCHANGED}`,
    );
  }
  return head;
}

export async function expectedHead(repo, name, expected) {
  return checkExpected(name, await branchHead(repo, name), expected);
}

// The first of the branches whose checkout has changes, as {name, worktree}, or null.
export async function dirtyCheckout(repo, worktrees, names) {
  const checkouts = [...new Set(names)]
    .map((name) => ({ name, worktree: worktreeOf(worktrees, name) }))
    .filter(({ worktree }) => worktree !== null);
  const clean = await together(checkouts.map(({ worktree }) => isClean(repo, worktree.path)));
  return checkouts.find((_, at) => !clean[at]) ?? null;
}

export function refuseDirty(dirty) {
  if (dirty !== null) {
    throw new GitFailure(
      `Il ramo ${dirty.name} ha modifiche non salvate in ${dirty.worktree.path}: operazione rifiutata. ${UNCHANGED}`,
    );
  }
}

// Runs `work(folder)` -> {commit, ...} in the branch's checkout (unless `isolated`),
// else in a temporary worktree detached at `head`, whose new commit the branch takes.
export async function onBranch(repo, { branch, head, checkout, isolated = false }, work) {
  if (checkout !== null && !isolated) return work(checkout.path);
  return inTemporaryWorktree(repo, head, async (folder) => {
    const done = await work(folder);
    if (done.commit !== null) await fastForward(repo, branch, head, done.commit);
    return done;
  });
}

// Pushes the refs (never forced) to the branch's remote: null, or why it failed.
export async function pushRefs(repo, branch, refs, sentence) {
  const remote = await remoteFor(repo, branch);
  if (remote === null) return "Il repository non ha un remoto.";
  const pushed = await runNetwork(repo, [
    "push",
    "--quiet",
    "--end-of-options",
    remote,
    ...refs.map((ref) => `${ref}:${ref}`),
  ]);
  return pushed.code === 0 ? null : failure(sentence, pushed).message;
}
