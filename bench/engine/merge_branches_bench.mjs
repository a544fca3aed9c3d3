// "gitMergeBranches" on a 10,000-file repository, in the checked-out target and in a
// temporary worktree (target checked out nowhere), median of many, beside the same git
// commands run bare (in the checked-out target also after the clean check), taken in
// turns in the same run.
//   node bench/engine/merge_branches_bench.mjs [rounds]
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gitWorld } from "../../runtime/zoz-app/fixtures/git_repos.mjs";

const rounds = Number(process.argv[2] ?? 15);
const FILES = 10_000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const timed = async (work) => {
  const start = performance.now();
  await work();
  return performance.now() - start;
};

const world = gitWorld();
const { engine, git, repo, call } = world;
const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
let stream = `commit refs/heads/master\ncommitter F <f@example.invalid> 1700000000 +0000\n${data("files")}from ${git(repo, "rev-parse", "HEAD").trim()}\n`;
for (let at = 0; at < FILES; at += 1) stream += `M 644 inline d${at % 100}/f${at}.txt\n${data(`file ${at}`)}`;
execFileSync("git", ["fast-import", "--quiet"], { cwd: repo, input: stream, env: { PATH: "/usr/bin:/bin", GIT_CONFIG_NOSYSTEM: "1" } });
git(repo, "reset", "--quiet", "--hard");
git(repo, "branch", "release");

let made = 0;
// A branch off `from` changing one file of its own.
function branch(from) {
  made += 1;
  const name = `b${made}`;
  git(repo, "branch", name, from);
  const tree = join(engine.work, name);
  git(repo, "worktree", "add", "--quiet", tree, name);
  mkdirSync(join(tree, "new"), { recursive: true });
  writeFileSync(join(tree, "new", `${name}.txt`), `${name}\n`);
  git(tree, "add", ".");
  git(tree, "commit", "--quiet", "-m", name);
  git(repo, "worktree", "remove", tree);
  return name;
}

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
    const mine = branch(target);
    times.engine.push(await timed(() => call("gitMergeBranches", { ...MERGE, source: mine, target, isolated })));
    for (const [name, run] of Object.entries(bare)) {
      const theirs = branch(target);
      times[name].push(await timed(() => run(theirs)));
    }
  }
  const medians = Object.fromEntries(Object.entries(times).map(([name, values]) => [`${name}MedianMs`, median(values)]));
  const ratios = Object.fromEntries(Object.keys(bare).map((name) => [`${name}Ratio`, medians.engineMedianMs / medians[`${name}MedianMs`]]));
  report[mode] = { ...medians, ...ratios };
}
await engine.stop();
console.log(JSON.stringify(report));
