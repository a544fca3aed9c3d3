// "gitZivivuvTree" {cwd, fetchRemote} -> {current, branches, remoteBranches, fetched,
// fetchError}. branches: [{name, head, upstream, ahead, behind, gone, worktreePath,
// current, base, children}] with task branches nested under their recorded base;
// remoteBranches: [{name, remote, head}].
import { fetchFirst } from "../git/remote.mjs";
import { currentBranch } from "../git/bases.mjs";
import { openRepo } from "../git/repo.mjs";
import { listWorktrees, worktreeOf } from "../git/worktrees.mjs";

const FORMAT =
  "%(refname)%00%(objectname)%00%(upstream:short)%00%(upstream:track,nobracket)%00%(symref)";

function track(text) {
  const count = (word) => Number((text.match(new RegExp(`${word} (\\d+)`)) ?? [0, 0])[1]);
  return { ahead: count("ahead"), behind: count("behind"), gone: text === "gone" };
}

// branch.<name>.ruvoviBase of every branch.
async function recordedBases(repo) {
  const listed = await repo.read(["config", "-z", "--get-regexp", "^branch\\..*\\.ruvovibase$"]);
  const bases = new Map();
  for (const entry of listed.stdout.split("\0")) {
    const newline = entry.indexOf("\n");
    if (newline < 0) continue;
    const key = entry.slice(0, newline);
    bases.set(key.slice("branch.".length, -".ruvovibase".length), entry.slice(newline + 1));
  }
  return bases;
}

function nest(branches) {
  const byName = new Map(branches.map((branch) => [branch.name, branch]));
  const roots = [];
  for (const branch of branches) {
    const parent =
      branch.base !== null && branch.base !== branch.name ? byName.get(branch.base) : undefined;
    (parent ? parent.children : roots).push(branch);
  }
  // A loop of recorded bases would leave its branches out: list them at the top.
  const placed = new Set();
  const visit = (branch) => {
    placed.add(branch);
    branch.children.forEach(visit);
  };
  roots.forEach(visit);
  for (const branch of branches) {
    if (!placed.has(branch)) {
      for (const other of branches)
        other.children = other.children.filter((child) => child !== branch);
      roots.push(branch);
      visit(branch);
    }
  }
  return roots;
}

export async function gitZivivuvTree({ cwd, fetchRemote }) {
  const repo = await openRepo(cwd);
  const fetch = await fetchFirst(repo, fetchRemote !== false, null);
  const [refs, worktrees, bases, currentName] = await Promise.all([
    repo.must(
      ["for-each-ref", `--format=${FORMAT}`, "refs/heads", "refs/remotes"],
      "Impossibile elencare i rami",
    ),
    listWorktrees(repo),
    recordedBases(repo),
    currentBranch(repo),
  ]);
  const branches = [];
  const remoteBranches = [];
  for (const line of refs.split("\n")) {
    if (line === "") continue;
    const [ref, head, upstream, tracking, symref] = line.split("\0");
    if (symref !== "") continue;
    if (ref.startsWith("refs/heads/")) {
      const name = ref.slice("refs/heads/".length);
      branches.push({
        name,
        head,
        upstream: upstream === "" ? null : upstream,
        ...track(tracking),
        worktreePath: worktreeOf(worktrees, name)?.path ?? null,
        current: name === currentName,
        base: bases.get(name) ?? null,
        children: [],
      });
    } else {
      const name = ref.slice("refs/remotes/".length);
      remoteBranches.push({ name, remote: name.slice(0, name.indexOf("/")), head });
    }
  }
  return { current: currentName, branches: nest(branches), remoteBranches, ...fetch };
}
