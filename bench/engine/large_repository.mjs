// The engine benchmarks' repository: a git world whose "master" holds 10,000 files,
// and branches made off it that each add one file of their own.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gitWorld } from "../../runtime/zoz-app/fixtures/git_repos.mjs";

export const FILES = 10_000;

export function largeRepositoryWorld() {
  const world = gitWorld();
  const { engine, git, repo } = world;
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  let stream = `commit refs/heads/master\ncommitter F <f@example.invalid> 1700000000 +0000\n${data("files")}from ${git(repo, "rev-parse", "HEAD").trim()}\n`;
  for (let at = 0; at < FILES; at += 1) stream += `M 644 inline d${at % 100}/f${at}.txt\n${data(`file ${at}`)}`;
  execFileSync("git", ["fast-import", "--quiet"], { cwd: repo, input: stream, env: { PATH: "/usr/bin:/bin", GIT_CONFIG_NOSYSTEM: "1" } });
  git(repo, "reset", "--quiet", "--hard");

  let made = 0;
  // A new branch off `from` with one commit adding new/<name>.txt; -> its name.
  const branchOff = (from) => {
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
  };
  return { ...world, branchOff };
}
