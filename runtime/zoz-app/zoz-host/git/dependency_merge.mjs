// Merging a task's dependencies into its branch, one at a time, in order.
import { failure } from "./repo.mjs";

export async function conflictedFiles(repo, cwd) {
  const listed = await repo.read(["diff", "--name-only", "-z", "--diff-filter=U"], { cwd });
  return listed.stdout.split("\0").filter(Boolean);
}

async function mergeOnce(repo, cwd, env, dependency, strategy) {
  return repo.run(
    [
      "merge",
      "--no-edit",
      ...(strategy ? ["-X", strategy] : []),
      "-m",
      `Unisci ${dependency.branch}`,
      "--end-of-options",
      dependency.headCommit,
    ],
    { cwd, env },
  );
}

async function headIn(repo, cwd) {
  return (await repo.read(["rev-parse", "--verify", "--quiet", "HEAD"], { cwd })).stdout.trim();
}

export const inProgress = async (repo, cwd) =>
  (await repo.read(["rev-parse", "--verify", "--quiet", "MERGE_HEAD"], { cwd })).code === 0;

// {status, conflicts}: "merged", "up-to-date", "aborted" (branch and tree as before),
// "resolved-ours"/"resolved-theirs", or "conflict" (left in progress for the agent).
export { headIn };

export async function mergeDependency(repo, cwd, env, dependency, plan) {
  const before = await headIn(repo, cwd);
  const result = await mergeOnce(repo, cwd, env, dependency, null);
  if (result.code === 0) {
    return {
      status: (await headIn(repo, cwd)) === before ? "up-to-date" : "merged",
      conflicts: [],
    };
  }
  if (!(await inProgress(repo, cwd)))
    throw failure(`Impossibile unire ${dependency.branch}`, result);
  const conflicts = await conflictedFiles(repo, cwd);
  const strategy = plan.allowConflictResolution ? plan.resolutionFor(dependency.branch) : null;
  if (!plan.allowConflictResolution || strategy !== null) {
    await repo.must(["merge", "--abort"], "Impossibile annullare l'unione", { change: true, cwd });
  }
  if (!plan.allowConflictResolution) return { status: "aborted", conflicts };
  if (strategy === null) return { status: "conflict", conflicts };
  const again = await mergeOnce(repo, cwd, env, dependency, strategy);
  if (again.code === 0) return { status: `resolved-${strategy}`, conflicts: [] };
  if (!(await inProgress(repo, cwd)))
    throw failure(`Impossibile unire ${dependency.branch}`, again);
  return { status: "conflict", conflicts: await conflictedFiles(repo, cwd) };
}
