// A task branch as preparation makes it: found or created from its base, with its
// records, and taken back whole when a preparation that created it fails.
import { currentBranch, recordedBase } from "./bases.mjs";
import { GitFailure } from "./repo.mjs";
import { branchHead, branchRef } from "./values.mjs";
import { listWorktrees, worktreeOf } from "./worktrees.mjs";

const RECORDS = ["ruvoviBase", "ruvoviTask"];

// {created, base}: the branch as the page expects it, else created from its base.
export async function ensureBranch(repo, plan) {
  const head = await branchHead(repo, plan.branch);
  if (plan.taskHeadCommit !== null && plan.taskHeadCommit !== head) {
    throw new GitFailure(
      `Il ramo ${plan.branch} non è più al commit atteso: nulla è stato cambiato.`,
    );
  }
  if (head !== null)
    return { created: false, base: plan.baseBranch ?? (await recordedBase(repo, plan.branch)) };
  if (plan.requireExisting) throw new GitFailure(`Il ramo ${plan.branch} non esiste.`);
  const base = plan.baseBranch ?? (await currentBranch(repo));
  if (base === null) throw new GitFailure("Nessun ramo di base: la cartella non è su un ramo.");
  const baseCommit = await branchHead(repo, base);
  if (baseCommit === null) throw new GitFailure(`Il ramo di base ${base} non esiste.`);
  await repo.must(
    [
      "update-ref",
      "-m",
      "branch: Created by Rovidarari Ruvovi",
      "--end-of-options",
      branchRef(plan.branch),
      baseCommit,
      "",
    ],
    `Impossibile creare il ramo ${plan.branch}`,
    { change: true },
  );
  return { created: true, base };
}

export async function recordBranch(repo, plan, base) {
  for (const [key, value] of [
    [RECORDS[0], base],
    [RECORDS[1], plan.taskId],
  ]) {
    if (value === null) continue;
    await repo.must(
      ["config", `branch.${plan.branch}.${key}`, value],
      "Impossibile registrare il ramo",
      { change: true },
    );
  }
}

// Deletes a branch this preparation created, with its records, once `undo` (latest
// first) has put back the checkouts and nothing has the branch checked out.
export async function forgetCreatedBranch(repo, branch, undo) {
  for (const step of [...undo].reverse()) await step();
  if (worktreeOf(await listWorktrees(repo), branch) !== null) return;
  await repo.run(["update-ref", "-d", "--end-of-options", branchRef(branch)]);
  for (const key of RECORDS) await repo.run(["config", "--unset", `branch.${branch}.${key}`]);
}
