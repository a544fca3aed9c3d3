// Work on a branch: its head as the caller expects it, a clean checkout, and commits
// made where it is checked out or in a temporary worktree.
import { failure, GitFailure } from "./repo.mjs";
import { remoteFor, runNetwork } from "./remote.mjs";
import { fastForward } from "./remote_sync.mjs";
import { inTemporaryWorktree } from "./temporary_worktree.mjs";
import { branchHead } from "./values.mjs";
import { listWorktrees, worktreeOf } from "./worktrees.mjs";

export const UNCHANGED = "Nulla è stato cambiato.";

// The branch's head; `expected` (null: any) must be it.
export async function expectedHead(repo, name, expected) {
  const head = await branchHead(repo, name);
  if (head === null) throw new GitFailure(`Il ramo ${name} non esiste.`);
  if (expected !== null && expected !== head) {
    throw new GitFailure(`Il ramo ${name} è cambiato: atteso ${expected}, trovato ${head}. ${UNCHANGED}`);
  }
  return head;
}

export const isClean = async (repo, path) => (await repo.read(["status", "--porcelain", "-z"], { cwd: path })).stdout === "";

// Refuses when the branch's checkout (if any) has changes.
export async function refuseDirty(repo, worktrees, name) {
  const worktree = worktreeOf(worktrees, name);
  if (worktree !== null && !(await isClean(repo, worktree.path))) {
    throw new GitFailure(`Il ramo ${name} ha modifiche non salvate in ${worktree.path}: operazione rifiutata. ${UNCHANGED}`);
  }
}

// Runs `work(folder)` -> {commit, ...} where the branch is checked out (unless
// `isolated`), else in a temporary worktree whose new commit the branch then takes.
export async function onBranch(repo, branch, isolated, work) {
  const checkout = worktreeOf(await listWorktrees(repo), branch);
  if (checkout !== null && !isolated) return work(checkout.path);
  const head = await branchHead(repo, branch);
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
  const pushed = await runNetwork(repo, ["push", "--quiet", "--end-of-options", remote, ...refs.map((ref) => `${ref}:${ref}`)]);
  return pushed.code === 0 ? null : failure(sentence, pushed).message;
}
