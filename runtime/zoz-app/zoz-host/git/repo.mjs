// One repository as the methods use it: reads that take no optional locks, changes
// one at a time per repository, and git's failures as Italian sentences.
import { existsSync, realpathSync } from "node:fs";
import { dirname, join } from "node:path";
import { NETWORK_TIMEOUT_MS, runGit } from "./runner.mjs";
import { withLock } from "./repo_lock.mjs";

export class GitFailure extends Error {}

// The sentence, then git's own (redacted) message.
export function failure(sentence, result) {
  if (result?.timedOut) {
    return new GitFailure(
      `${sentence}: git non ha risposto entro ${NETWORK_TIMEOUT_MS / 1000} secondi.`,
    );
  }
  const detail = result?.stderr.trim() ?? "";
  return new GitFailure(detail === "" ? sentence : `${sentence}: ${detail}`);
}

const NOT_A_REPOSITORY = "Questa cartella non è in un repository git";

export class Repo {
  constructor(cwd, root, commonDir, gitDir) {
    this.cwd = cwd;
    this.root = root;
    this.commonDir = commonDir;
    this.gitDir = gitDir;
  }

  // Reads run beside a change: they must not take the index lock to refresh it.
  read(args, options = {}) {
    return runGit(args, {
      ...options,
      cwd: options.cwd ?? this.cwd,
      env: { GIT_OPTIONAL_LOCKS: "0", ...options.env },
    });
  }

  run(args, options = {}) {
    return runGit(args, { ...options, cwd: options.cwd ?? this.cwd });
  }

  // stdout of a command that must succeed, else the sentence with git's message.
  async must(args, sentence, options = {}) {
    const result = await (options.change ? this.run(args, options) : this.read(args, options));
    if (result.code !== 0) throw failure(sentence, result);
    return result.stdout;
  }

  // Whether a value names something of this kind (no message for a miss).
  async resolves(text) {
    const result = await this.read(["rev-parse", "--verify", "--quiet", "--end-of-options", text]);
    return result.code === 0 ? result.stdout.trim() : null;
  }

  // One changing operation at a time per repository, worktrees included.
  exclusive(work) {
    return withLock(this.commonDir, work);
  }
}

// Where git found a folder's repository. An entry holds while the root keeps its
// ".git" and none appears between the folder and the root, which is how git's own
// discovery would walk.
const discovered = new Map();
const DISCOVERED_LIMIT = 256;

function stillDiscovered(folder, repo) {
  if (!existsSync(join(repo.root, ".git")) || !existsSync(repo.gitDir)) return false;
  for (let dir = folder; dir !== repo.root; dir = dirname(dir)) {
    if (dir === dirname(dir) || existsSync(join(dir, ".git"))) return false;
  }
  return true;
}

function realFolder(cwd) {
  try {
    return realpathSync(cwd);
  } catch {
    return null;
  }
}

// The repository of cwd, or null when cwd lies in none.
export async function findRepo(cwd) {
  const folder = realFolder(cwd);
  const known = folder === null ? undefined : discovered.get(folder);
  if (known !== undefined && stillDiscovered(folder, known))
    return new Repo(cwd, known.root, known.commonDir, known.gitDir);
  const result = await runGit(
    [
      "rev-parse",
      "--path-format=absolute",
      "--show-toplevel",
      "--git-common-dir",
      "--absolute-git-dir",
    ],
    { cwd, env: { GIT_OPTIONAL_LOCKS: "0" } },
  );
  if (result.code !== 0) return null;
  const [root, commonDir, gitDir] = result.stdout.split("\n");
  const repo = new Repo(cwd, root, realpathSync(commonDir), gitDir);
  if (folder !== null && (folder === root || folder.startsWith(`${root}/`))) {
    if (discovered.size >= DISCOVERED_LIMIT) discovered.delete(discovered.keys().next().value);
    discovered.set(folder, repo);
  }
  return repo;
}

export async function openRepo(cwd) {
  const repo = await findRepo(cwd);
  if (repo === null) throw new GitFailure(`${NOT_A_REPOSITORY}.`);
  return repo;
}
