// Task-branch methods on temporary repositories, worktrees in the engine's home.
//
// "gitPreviewBranch"    {cwd, branch, base|null, sourceCommit|null, authorName, authorEmail}
//                       -> {clean, tree, conflicts: [path], messages: [{paths, type, message}]}
//                       (no commit is made: the author members are accepted and unused)
// "gitFinishTaskBranch" {cwd, baseBranch, commitMessage, authorName, authorEmail, isolated}
//                       -> {committed, branch, commit, ahead, behind}
// "cleanupTaskWorktree" {cwd, taskId, force} -> {removed, worktreePath}
// Worktrees: ~/.rovidarari/worktrees/<16 hex of sha256(common git dir)>/<taskKey>
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, realpathSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { gitWorld } from "../fixtures/git_repos.mjs";
import { repoKey, taskKey } from "../zoz-host/git/task_worktrees.mjs";

const layoutPath = (engine, repo, taskId) =>
  join(engine.home, ".rovidarari", "worktrees", repoKey(realpathSync(join(repo, ".git"))), taskKey(taskId));

// A task branch "task" off master, and a conflicting change on master.
function withTaskBranch(world) {
  const { git, repo } = world;
  git(repo, "switch", "--quiet", "-c", "task");
  writeFileSync(join(repo, "a.txt"), "task\n");
  writeFileSync(join(repo, "t.txt"), "t\n");
  git(repo, "add", ".");
  git(repo, "commit", "--quiet", "-m", "task");
  git(repo, "switch", "--quiet", "master");
  git(repo, "config", "branch.task.ruvoviBase", "master");
}

function mtimes(folder) {
  const out = {};
  for (const name of readdirSync(folder, { recursive: true })) {
    if (String(name).startsWith(".git")) continue;
    out[name] = statSync(join(folder, String(name))).mtimeMs;
  }
  return out;
}

test("the task-key layout keeps every id inside its own folder under the root", () => {
  for (const id of ["../../x", "..", "a/b", "a_b", "x".repeat(100), "é"]) {
    const key = taskKey(id);
    assert.match(key, /^[A-Za-z0-9._-]{1,40}-[0-9a-f]{12}$/);
    assert.notEqual(key, "..");
    assert.equal(relative("/root", join("/root", key)), key);
  }
  assert.notEqual(taskKey("a/b"), taskKey("a_b"));
});

test("a preview reports the merge and changes no ref, tree or file", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    withTaskBranch(world);
    const worktree = join(engine.work, "wt");
    git(repo, "worktree", "add", "--quiet", worktree, "task");
    const clean = await call("gitPreviewBranch", { branch: "task", base: null, sourceCommit: null, authorName: "A", authorEmail: null });
    assert.deepEqual([clean.clean, clean.conflicts], [true, []]);
    assert.match(clean.tree, /^[0-9a-f]{40}$/);

    writeFileSync(join(repo, "a.txt"), "master\n");
    git(repo, "commit", "--quiet", "-am", "master");
    writeFileSync(join(worktree, "dirty.txt"), "d\n");
    const before = {
      refs: git(repo, "for-each-ref"), head: git(repo, "rev-parse", "--symbolic-full-name", "HEAD"),
      status: [git(repo, "status", "--porcelain=v2", "-z"), git(worktree, "status", "--porcelain=v2", "-z")],
      worktrees: git(repo, "worktree", "list", "--porcelain"), times: [mtimes(repo), mtimes(worktree)],
    };
    const conflict = await call("gitPreviewBranch", { branch: "task", base: "master", sourceCommit: null });
    assert.equal(conflict.clean, false);
    assert.deepEqual(conflict.conflicts, ["a.txt"]);
    assert.ok(conflict.messages.some((m) => m.type === "CONFLICT (contents)" && m.paths.includes("a.txt")));
    const first = git(repo, "rev-list", "--max-parents=0", "HEAD").trim();
    const fromCommit = await call("gitPreviewBranch", { branch: "task", base: "master", sourceCommit: first });
    assert.equal(fromCommit.clean, true);
    assert.deepEqual({
      refs: git(repo, "for-each-ref"), head: git(repo, "rev-parse", "--symbolic-full-name", "HEAD"),
      status: [git(repo, "status", "--porcelain=v2", "-z"), git(worktree, "status", "--porcelain=v2", "-z")],
      worktrees: git(repo, "worktree", "list", "--porcelain"), times: [mtimes(repo), mtimes(worktree)],
    }, before);
    for (const [request, expected] of [
      [{ branch: "task", base: "--upload-pack=x" }, "Ramo di base non valido."],
      [{ branch: "task", base: null, sourceCommit: "-D" }, "Commit di partenza non valido."],
      [{ branch: "task", base: null, authorName: "a\nb" }, "Nome dell'autore non valido."],
      [{ branch: "gone", base: "master" }, "Il ramo gone non esiste."],
    ]) {
      await assert.rejects(call("gitPreviewBranch", request), { message: expected });
    }
  } finally {
    await engine.stop();
  }
});

test("finishing commits on the task branch only", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    withTaskBranch(world);
    writeFileSync(join(repo, "a.txt"), "on base\n");
    const finish = (request) => call("gitFinishTaskBranch", { baseBranch: "master", commitMessage: "m", ...request });
    await assert.rejects(finish({}), { message: "La cartella è sul ramo di base master: nessun commit." });
    git(repo, "stash", "--quiet");
    git(repo, "switch", "--quiet", "--detach", "master");
    await assert.rejects(finish({}), { message: "La cartella non è su un ramo: nessun commit." });
    git(repo, "switch", "--quiet", "task");
    await assert.rejects(finish({ isolated: true }),
      { message: "Questa cartella non è la cartella isolata di un'attività." });
    writeFileSync(join(repo, "new.txt"), "n\n");
    await assert.rejects(finish({ commitMessage: "" }), { message: /^Impossibile fare il commit: Aborting commit due to empty commit message/ });
    await assert.rejects(finish({ authorEmail: "<x>" }), { message: "Indirizzo email dell'autore non valido." });
    const done = await finish({ commitMessage: "-m --amend", authorName: "Ada", authorEmail: "ada@example.invalid" });
    assert.deepEqual({ ...done, commit: typeof done.commit },
      { committed: true, branch: "task", commit: "string", ahead: 2, behind: 0 });
    assert.equal(git(repo, "log", "-1", "--format=%an <%ae>|%cn|%s").trim(),
      "Ada <ada@example.invalid>|Rovidarari Ruvovi|-m --amend");
    assert.deepEqual(await finish({}), { ...done, committed: false });
  } finally {
    await engine.stop();
  }
});

test("clean-up removes only a listed worktree at the layout path inside the root", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    withTaskBranch(world);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "t1", force: false }), { removed: false, worktreePath: null });
    const path = layoutPath(engine, repo, "t1");
    mkdirSync(join(path, ".."), { recursive: true });
    git(repo, "worktree", "add", "--quiet", path, "task");
    writeFileSync(join(path, "dirty.txt"), "d\n");
    await assert.rejects(call("cleanupTaskWorktree", { taskId: "t1", force: false }),
      { message: /^Impossibile rimuovere la cartella dell'attività: fatal: .* contains modified or untracked files/ });
    assert.equal(existsSync(join(path, "dirty.txt")), true);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "t1", force: true }), { removed: true, worktreePath: path });
    assert.equal(existsSync(path), false);
    assert.equal(git(repo, "worktree", "list", "--porcelain").includes(path), false);
    assert.match(git(repo, "branch", "--list", "task"), /task/);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "t1", force: true }), { removed: false, worktreePath: null });

    // A link planted at the layout path, to a worktree outside the root.
    const outside = join(engine.work, "outside");
    git(repo, "worktree", "add", "--quiet", outside, "-b", "other");
    symlinkSync(outside, layoutPath(engine, repo, "t2"));
    await assert.rejects(call("cleanupTaskWorktree", { taskId: "t2", force: true }),
      { message: "La cartella dell'attività non è dentro la cartella dei worktree: non viene rimossa." });
    assert.equal(existsSync(join(outside, "a.txt")), true);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "../../x", force: true }), { removed: false, worktreePath: null });
    await assert.rejects(call("cleanupTaskWorktree", { taskId: "", force: true }), { message: "Attività non valida." });
  } finally {
    await engine.stop();
  }
});
