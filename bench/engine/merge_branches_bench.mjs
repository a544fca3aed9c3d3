// "gitMergeBranches" on a 10,000-file repository, in the checked-out target and in a
// temporary worktree (target checked out nowhere), median of many, beside the same git
// commands run bare (in the checked-out target also after the clean check), taken in
// turns in the same run.
//   node bench/engine/merge_branches_bench.mjs [rounds]
import { join } from "node:path";
import { FILES, largeRepositoryWorld } from "./large_repository.mjs";
import { median, timed } from "./timing.mjs";

const rounds = Number(process.argv[2] ?? 15);
const { engine, git, repo, call, branchOff } = largeRepositoryWorld();
git(repo, "branch", "release");

const MERGE = {
  deleteSource: false, columnMerge: null, pushTarget: false, authorName: null, authorEmail: null,
  expectedHeads: null, changelogBranch: null, changelogTasks: null,
};
const bareInTree = (name) => git(repo, "merge", "--quiet", "--no-ff", "--no-edit", "--end-of-options", name);
// The clean-checkout check the merge needs first, then the merge.
const bareCheckedInTree = (name) => {
  git(repo, "status", "--porcelain", "-z");
  bareInTree(name);
};
const bareInWorktree = (name) => {
  const old = git(repo, "rev-parse", "release").trim();
  const tree = join(engine.work, `tmp-${name}`);
  git(repo, "worktree", "add", "--quiet", "--detach", tree, old);
  git(tree, "merge", "--quiet", "--no-ff", "--no-edit", "--end-of-options", name);
  git(repo, "update-ref", "refs/heads/release", git(tree, "rev-parse", "HEAD").trim(), old);
  git(repo, "worktree", "remove", "--force", tree);
};

// Each mode's bare runs: the merge alone, and (with a checkout) after the clean check.
const modes = {
  checkedOut: { target: "master", isolated: false, bare: { bare: bareInTree, bareWithCleanCheck: bareCheckedInTree } },
  temporaryWorktree: { target: "release", isolated: true, bare: { bare: bareInWorktree } },
};
const report = { rounds, files: FILES };
for (const [mode, { target, isolated, bare }] of Object.entries(modes)) {
  const times = { engine: [], ...Object.fromEntries(Object.keys(bare).map((name) => [name, []])) };
  for (let i = 0; i < rounds; i += 1) {
    const mine = branchOff(target);
    times.engine.push(await timed(() => call("gitMergeBranches", { ...MERGE, source: mine, target, isolated })));
    for (const [name, run] of Object.entries(bare)) {
      const theirs = branchOff(target);
      times[name].push(await timed(() => run(theirs)));
    }
  }
  const medians = Object.fromEntries(Object.entries(times).map(([name, values]) => [`${name}MedianMs`, median(values)]));
  const ratios = Object.fromEntries(Object.keys(bare).map((name) => [`${name}Ratio`, medians.engineMedianMs / medians[`${name}MedianMs`]]));
  report[mode] = { ...medians, ...ratios };
}
await engine.stop();
console.log(JSON.stringify(report));
