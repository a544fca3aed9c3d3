// "gitMergeBranches" on a 10,000-file repository, in the checked-out target and in a
// temporary worktree (target checked out nowhere), median of many, beside the same git
// commands run bare, taken in turns in the same run.
//   node bench/engine/merge_branches_bench.mjs [rounds]
import { join } from "node:path";
import { FILES, largeRepositoryWorld } from "./large_repository.mjs";
import { besideBare, timed } from "./timing.mjs";

const rounds = Number(process.argv[2] ?? 15);
const { engine, git, repo, call, branchOff } = largeRepositoryWorld();
git(repo, "branch", "release");

const MERGE = {
  deleteSource: false, columnMerge: null, pushTarget: false, authorName: null, authorEmail: null,
  expectedHeads: null, changelogBranch: null, changelogTasks: null,
};
const bareInTree = (name) => git(repo, "merge", "--quiet", "--no-ff", "--no-edit", "--end-of-options", name);
const bareInWorktree = (name) => {
  const old = git(repo, "rev-parse", "release").trim();
  const tree = join(engine.work, `tmp-${name}`);
  git(repo, "worktree", "add", "--quiet", "--detach", tree, old);
  git(tree, "merge", "--quiet", "--no-ff", "--no-edit", "--end-of-options", name);
  git(repo, "update-ref", "refs/heads/release", git(tree, "rev-parse", "HEAD").trim(), old);
  git(repo, "worktree", "remove", "--force", tree);
};

const modes = {
  checkedOut: { target: "master", isolated: false, bare: bareInTree },
  temporaryWorktree: { target: "release", isolated: true, bare: bareInWorktree },
};
const report = { rounds, files: FILES };
for (const [mode, { target, isolated, bare }] of Object.entries(modes)) {
  const throughEngine = [];
  const bareTimes = [];
  for (let i = 0; i < rounds; i += 1) {
    const mine = branchOff(target);
    throughEngine.push(await timed(() => call("gitMergeBranches", { ...MERGE, source: mine, target, isolated })));
    const theirs = branchOff(target);
    bareTimes.push(await timed(() => bare(theirs)));
  }
  report[mode] = besideBare(throughEngine, bareTimes);
}
await engine.stop();
console.log(JSON.stringify(report));
