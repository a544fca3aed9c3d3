// Where task worktrees live: ~/.rovidarari/worktrees/<repoKey>/<taskKey>, so that
// two ids never share a folder and none leaves the root.
import { createHash } from "node:crypto";
import { lstatSync, mkdirSync, realpathSync } from "node:fs";
import { homedir } from "node:os";
import { join, sep } from "node:path";
import { realOrNull } from "./worktrees.mjs";

const sha256 = (text) => createHash("sha256").update(text).digest("hex");

export const worktreesRoot = () => join(homedir(), ".rovidarari", "worktrees");

export const repoKey = (commonDir) => sha256(commonDir).slice(0, 16);

export function taskKey(taskId) {
  return `${taskId.replace(/[^A-Za-z0-9._-]/g, "_").slice(0, 40)}-${sha256(taskId).slice(0, 12)}`;
}

export function taskWorktreePath(repo, taskId) {
  return join(worktreesRoot(), repoKey(repo.commonDir), taskKey(taskId));
}

// The repository's folder under the root, made private.
export function ensureRepoFolder(repo) {
  const folder = join(worktreesRoot(), repoKey(repo.commonDir));
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  return folder;
}

// Whether a path is a real folder (no link anywhere below the root) inside the root.
export function isUnderRoot(path) {
  let root;
  let real;
  try {
    root = realpathSync(worktreesRoot());
    real = realpathSync(path);
  } catch {
    return false;
  }
  return real.startsWith(root + sep);
}

function isLink(path) {
  try {
    return lstatSync(path).isSymbolicLink();
  } catch {
    return false;
  }
}

// Whether a task's layout path is a link or lies outside the root: never used or removed.
export function leavesRoot(path) {
  return isLink(path) || (realOrNull(path) !== null && !isUnderRoot(path));
}
