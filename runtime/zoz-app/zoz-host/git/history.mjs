// Commit counts between two commits, and operations left in progress.
import { existsSync } from "node:fs";
import { join } from "node:path";

// {ahead, behind} of `head` against `base` (both commit ids).
export async function aheadBehind(repo, base, head) {
  const counts = await repo.must(
    ["rev-list", "--left-right", "--count", "--end-of-options", `${base}...${head}`],
    "Impossibile confrontare i rami",
  );
  const [behind, ahead] = counts.trim().split(/\s+/).map(Number);
  return { ahead, behind };
}

const OPERATIONS = [
  ["MERGE_HEAD", "merge"],
  ["rebase-merge", "rebase"],
  ["rebase-apply", "rebase"],
  ["CHERRY_PICK_HEAD", "cherry-pick"],
  ["REVERT_HEAD", "revert"],
];

export function operationInProgress(gitDir) {
  for (const [marker, operation] of OPERATIONS) {
    if (existsSync(join(gitDir, marker))) return operation;
  }
  return null;
}
