// "gitPrepareTaskBranch" (a new isolated task branch off "master", three dependency
// branches merged at their heads) on a 10,000-file repository, median of many, beside
// the same git commands in the same order run bare, taken in turns in the same run.
//   node bench/engine/task_branch_bench.mjs [rounds]
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { FILES, largeRepositoryWorld } from "./large_repository.mjs";
import { besideBare, timed } from "./timing.mjs";

const rounds = Number(process.argv[2] ?? 15);
const { engine, git, repo, call, branchOff } = largeRepositoryWorld();
const dependencies = [branchOff("master"), branchOff("master"), branchOff("master")];
const heads = dependencies.map((branch) => ({ branch, headCommit: git(repo, "rev-parse", branch).trim() }));

const prepare = (name, taskId) => call("gitPrepareTaskBranch", {
  branchName: name, baseBranch: null, taskId, isolated: true, requireExisting: false, taskHeadCommit: null,
  dependencyBranches: heads, allowConflictResolution: false, dependencyResolution: null,
  authorName: null, authorEmail: null,
});

// The engine's environment, as the engine gives it to git.
const ENV = {
  PATH: "/usr/bin:/bin", HOME: engine.home, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "",
  GIT_TERMINAL_PROMPT: "0", LC_ALL: "C",
};
const READ = { GIT_OPTIONAL_LOCKS: "0" };
const IDENTITY = {
  GIT_COMMITTER_NAME: "Rovidarari Ruvovi", GIT_COMMITTER_EMAIL: "ruvovi@localhost.invalid",
  GIT_AUTHOR_NAME: "Rovidarari Ruvovi", GIT_AUTHOR_EMAIL: "ruvovi@localhost.invalid",
};
// One git command; exit codes other than `allowed` stop the benchmark.
function bareGit(cwd, env, args, allowed = [0]) {
  const result = spawnSync("git", args, { cwd, env: { ...ENV, ...env }, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  if (!allowed.includes(result.status)) throw new Error(`git ${args.join(" ")}: ${result.stderr}`);
  return result.stdout.trim();
}
const commitOf = (ref) => bareGit(repo, READ, ["rev-parse", "--verify", "--quiet", "--end-of-options", `${ref}^{commit}`], [0, 1]);
const headIn = (folder) => bareGit(folder, READ, ["rev-parse", "--verify", "--quiet", "HEAD"]);

// What the engine runs for the same request, command for command.
function bare(name, taskId, folder) {
  bareGit(repo, READ, ["rev-parse", "--path-format=absolute", "--show-toplevel", "--git-common-dir", "--absolute-git-dir"]);
  bareGit(repo, READ, ["check-ref-format", "--branch", name]);
  for (const { branch, headCommit } of heads) {
    bareGit(repo, READ, ["check-ref-format", "--branch", branch]);
    const current = commitOf(`refs/heads/${branch}`);
    const given = commitOf(headCommit);
    bareGit(repo, READ, ["merge-base", "--is-ancestor", "--end-of-options", given, current]);
  }
  commitOf(`refs/heads/${name}`);
  const base = bareGit(repo, READ, ["symbolic-ref", "--quiet", "--short", "HEAD"]);
  const baseCommit = commitOf(`refs/heads/${base}`);
  bareGit(repo, {}, ["update-ref", "-m", "branch: Created by Rovidarari Ruvovi", "--end-of-options", `refs/heads/${name}`, baseCommit, ""]);
  bareGit(repo, {}, ["config", `branch.${name}.ruvoviBase`, base]);
  bareGit(repo, {}, ["config", `branch.${name}.ruvoviTask`, taskId]);
  mkdirSync(join(folder, ".."), { recursive: true, mode: 0o700 });
  bareGit(repo, {}, ["worktree", "add", "--quiet", "--end-of-options", folder, name]);
  bareGit(repo, READ, ["config", "--get", "user.name"], [1]);
  bareGit(repo, READ, ["config", "--get", "user.email"], [1]);
  for (const { branch, headCommit } of heads) {
    headIn(folder);
    bareGit(folder, IDENTITY, ["merge", "--no-edit", "-m", `Unisci ${branch}`, "--end-of-options", headCommit]);
    headIn(folder);
  }
  return headIn(folder);
}

// Each merged dependency adds its own file.
const mergedAll = (folder) => {
  const listed = git(folder, "ls-files", "new").split("\n").filter(Boolean).sort();
  if (listed.join() !== dependencies.map((b) => `new/${b}.txt`).join()) throw new Error(`not merged in ${folder}: ${listed}`);
};

const throughEngine = [];
const bareTimes = [];
for (let i = 0; i < rounds; i += 1) {
  let prepared;
  throughEngine.push(await timed(async () => { prepared = await prepare(`task-e${i}`, `engine ${i}`); }));
  const folder = join(engine.work, "bare-tasks", `task-b${i}`);
  bareTimes.push(await timed(() => bare(`task-b${i}`, `bare ${i}`, folder)));
  for (const tree of [prepared.worktreePath, folder]) {
    mergedAll(tree);
    git(repo, "worktree", "remove", "--force", tree);
  }
}
await engine.stop();
console.log(JSON.stringify({ rounds, files: FILES, dependencies: heads.length, ...besideBare(throughEngine, bareTimes) }));
