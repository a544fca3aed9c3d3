// A task branch's base: the one recorded by preparation, else the current branch.
export async function recordedBase(repo, branch) {
  const recorded = await repo.read(["config", "--get", `branch.${branch}.ruvoviBase`]);
  return recorded.code === 0 && recorded.stdout.trim() !== "" ? recorded.stdout.trim() : null;
}

export async function currentBranch(repo, cwd = repo.cwd) {
  const current = await repo.read(["symbolic-ref", "--quiet", "--short", "HEAD"], { cwd });
  return current.code === 0 ? current.stdout.trim() : null;
}

// "HEAD" when detached.
export async function defaultBase(repo, branch) {
  return (await recordedBase(repo, branch)) ?? (await currentBranch(repo)) ?? "HEAD";
}
