// Pushing and syncing branches against a local bare remote.
//
// "gitPushBranch" {cwd, branch, dropLocal, isolated, authorName, authorEmail}
//   -> {branch, remote, head, merged, dropped}
// "gitSyncBranch" {cwd, branch, authorName, authorEmail}
//   -> {branch, remote, status: "up-to-date"|"fast-forward"|"merged"|"conflict", head, conflicts}
// "gitSyncPushedTaskBranch" {cwd, branchName, taskId}
//   -> {branch, remote, status: "up-to-date"|"fast-forward", head}
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gitWorld, repositoryState } from "../fixtures/git_repos.mjs";

const PREPARE = {
  baseBranch: "master",
  isolated: true,
  requireExisting: false,
  taskHeadCommit: null,
  dependencyBranches: [],
  allowConflictResolution: false,
  dependencyResolution: null,
  authorName: null,
  authorEmail: null,
};

// A repository with a bare remote and a second clone that pushes as someone else.
function withRemote() {
  const world = gitWorld();
  const { engine, git, repo } = world;
  world.remote = join(engine.work, "remote.git");
  git(engine.work, "init", "--quiet", "--bare", world.remote);
  git(repo, "remote", "add", "origin", world.remote);
  git(repo, "push", "--quiet", "-u", "origin", "master");
  world.other = join(engine.work, "other");
  git(engine.work, "clone", "--quiet", world.remote, world.other);
  // Someone else commits `file` on `branch` and pushes.
  world.pushElsewhere = (branch, file, text) => {
    git(world.other, "fetch", "--quiet");
    git(world.other, "switch", "--quiet", "-C", branch, `origin/${branch}`);
    writeFileSync(join(world.other, file), text);
    git(world.other, "add", file);
    git(world.other, "commit", "--quiet", "-m", file);
    git(world.other, "push", "--quiet", "origin", branch);
  };
  return world;
}

test("a task is pushed, moved remotely, synced, pushed again and dropped", async () => {
  const world = withRemote();
  const { engine, git, repo, call } = world;
  try {
    const { worktreePath } = await call("gitPrepareTaskBranch", {
      ...PREPARE,
      branchName: "task",
      taskId: "t1",
    });
    writeFileSync(join(worktreePath, "w.txt"), "w\n");
    await call("gitFinishTaskBranch", {
      cwd: worktreePath,
      baseBranch: "master",
      commitMessage: "w",
      isolated: true,
    });
    const first = await call("gitPushBranch", { branch: "task", dropLocal: false, isolated: true });
    assert.deepEqual(first, {
      branch: "task",
      remote: "origin",
      head: git(repo, "rev-parse", "task").trim(),
      merged: false,
      dropped: false,
    });
    assert.equal(git(world.remote, "rev-parse", "task").trim(), first.head);

    world.pushElsewhere("task", "x.txt", "x\n");
    const pushed = git(world.other, "rev-parse", "HEAD").trim();
    assert.deepEqual(await call("gitSyncPushedTaskBranch", { branchName: "task", taskId: "t1" }), {
      branch: "task",
      remote: "origin",
      status: "fast-forward",
      head: pushed,
    });
    assert.equal(readFileSync(join(worktreePath, "x.txt"), "utf8"), "x\n");

    // Both sides move: sync merges in the task's worktree, push merges then pushes.
    world.pushElsewhere("task", "y.txt", "y\n");
    writeFileSync(join(worktreePath, "z.txt"), "z\n");
    await call("gitFinishTaskBranch", {
      cwd: worktreePath,
      baseBranch: "master",
      commitMessage: "z",
      isolated: true,
    });
    await assert.rejects(call("gitSyncPushedTaskBranch", { branchName: "task", taskId: "t1" }), {
      message: "Il ramo task e quello remoto sono divergenti: nulla è stato cambiato.",
    });
    const synced = await call("gitSyncBranch", {
      branch: "task",
      authorName: "Ada",
      authorEmail: "ada@example.invalid",
    });
    assert.equal(synced.status, "merged");
    assert.equal(git(repo, "log", "-1", "--format=%an %P", "task").trim().split(" ").length, 3);
    world.pushElsewhere("task", "v.txt", "v\n");
    const again = await call("gitPushBranch", {
      branch: "task",
      dropLocal: true,
      isolated: true,
      authorName: "Ada",
    });
    assert.deepEqual([again.merged, again.dropped], [true, true]);
    assert.equal(git(world.remote, "rev-parse", "task").trim(), again.head);
    assert.equal(git(repo, "branch", "--list", "task"), "");
    assert.equal(existsSync(worktreePath), false);
  } finally {
    await engine.stop();
  }
});

test("dropLocal keeps branch and worktree when the push is refused or the tree is dirty", async () => {
  const world = withRemote();
  const { engine, git, repo, call } = world;
  try {
    const { worktreePath } = await call("gitPrepareTaskBranch", {
      ...PREPARE,
      branchName: "task",
      taskId: "t1",
    });
    writeFileSync(join(worktreePath, "w.txt"), "w\n");
    await call("gitFinishTaskBranch", {
      cwd: worktreePath,
      baseBranch: "master",
      commitMessage: "w",
      isolated: true,
    });
    const hook = join(world.remote, "hooks", "pre-receive");
    writeFileSync(hook, "#!/bin/sh\necho 'refused by hook' >&2\nexit 1\n");
    chmodSync(hook, 0o755);
    await assert.rejects(
      call("gitPushBranch", { branch: "task", dropLocal: true, isolated: true }),
      { message: /^Impossibile inviare il ramo task: .*refused by hook/s },
    );
    assert.match(git(repo, "branch", "--list", "task"), /task/);
    assert.equal(existsSync(join(worktreePath, "w.txt")), true);
    writeFileSync(hook, "#!/bin/sh\nexit 0\n");
    writeFileSync(join(worktreePath, "dirty.txt"), "d\n");
    const kept = await call("gitPushBranch", { branch: "task", dropLocal: true, isolated: true });
    assert.equal(kept.dropped, false);
    assert.equal(existsSync(join(worktreePath, "dirty.txt")), true);
    assert.match(git(repo, "branch", "--list", "task"), /task/);
  } finally {
    await engine.stop();
  }
});

test("a sync whose merge conflicts changes nothing and lists the files", async () => {
  const world = withRemote();
  const { engine, git, repo, call } = world;
  try {
    world.pushElsewhere("master", "a.txt", "theirs\n");
    writeFileSync(join(repo, "a.txt"), "ours\n");
    git(repo, "commit", "--quiet", "-am", "ours");
    const before = git(repo, "rev-parse", "master").trim();
    const result = await call("gitSyncBranch", {
      branch: "master",
      authorName: null,
      authorEmail: null,
    });
    assert.deepEqual(result, {
      branch: "master",
      remote: "origin",
      status: "conflict",
      head: before,
      conflicts: ["a.txt"],
    });
    assert.equal(git(repo, "status", "--porcelain"), "");
    assert.equal(readFileSync(join(repo, "a.txt"), "utf8"), "ours\n");
    // A branch checked out nowhere merges in a temporary worktree, removed afterwards.
    git(repo, "branch", "side", "origin/master~0");
    git(repo, "push", "--quiet", "origin", "side");
    world.pushElsewhere("side", "s.txt", "s\n");
    git(repo, "switch", "--quiet", "side");
    writeFileSync(join(repo, "local.txt"), "l\n");
    git(repo, "add", "local.txt");
    git(repo, "commit", "--quiet", "-m", "local");
    git(repo, "switch", "--quiet", "master");
    const merged = await call("gitSyncBranch", { branch: "side" });
    assert.equal(merged.status, "merged");
    assert.equal(
      git(repo, "worktree", "list", "--porcelain")
        .split("\n")
        .filter((l) => l.startsWith("worktree ")).length,
      1,
    );
    await assert.rejects(call("gitSyncBranch", { branch: "--upload-pack=x" }), {
      message: "Nome di ramo non valido.",
    });
  } finally {
    await engine.stop();
  }
});

test("refused pushes and syncs change neither repository nor the remote", async () => {
  const world = withRemote();
  const { engine, git, repo, call } = world;
  try {
    const alone = join(engine.work, "alone");
    git(engine.work, "init", "--quiet", alone);
    git(alone, "commit", "--quiet", "--allow-empty", "-m", "alone");
    // side conflicts with its remote branch; master has moved on both sides and is dirty.
    git(repo, "branch", "side");
    git(repo, "push", "--quiet", "origin", "side");
    world.pushElsewhere("side", "a.txt", "theirs\n");
    git(repo, "switch", "--quiet", "side");
    writeFileSync(join(repo, "a.txt"), "ours\n");
    git(repo, "commit", "--quiet", "-am", "ours");
    git(repo, "switch", "--quiet", "master");
    world.pushElsewhere("master", "b.txt", "b\n");
    writeFileSync(join(repo, "c.txt"), "c\n");
    git(repo, "add", "c.txt");
    git(repo, "commit", "--quiet", "-m", "c");
    git(repo, "branch", "local-only");
    git(repo, "fetch", "--quiet", "origin");
    writeFileSync(join(repo, "a.txt"), "dirty\n");
    const everything = () => ({
      repo: repositoryState(git, repo),
      alone: repositoryState(git, alone),
      worktrees: git(repo, "worktree", "list", "--porcelain"),
      remote: git(world.remote, "for-each-ref"),
    });
    const before = everything();
    const noRemote = "Il repository non ha un remoto.";
    const dirty = "Il ramo master ha modifiche non salvate: unione rifiutata.";
    const notPushed = "Il ramo local-only non è sul remoto.";
    for (const [method, request, expected] of [
      ["gitPushBranch", { cwd: alone, branch: "master", dropLocal: false }, noRemote],
      ["gitSyncBranch", { cwd: alone, branch: "master" }, noRemote],
      ["gitSyncPushedTaskBranch", { cwd: alone, branchName: "master", taskId: "t1" }, noRemote],
      ["gitSyncBranch", { branch: "local-only" }, notPushed],
      ["gitSyncPushedTaskBranch", { branchName: "local-only", taskId: "t1" }, notPushed],
      ["gitSyncBranch", { branch: "master" }, dirty],
      ["gitPushBranch", { branch: "master", dropLocal: true }, dirty],
      [
        "gitPushBranch",
        { branch: "side", dropLocal: true },
        "Il ramo remoto side è cambiato e l'unione ha conflitti: a.txt.",
      ],
    ]) {
      await assert.rejects(
        call(method, request),
        { message: expected },
        `${method} ${JSON.stringify(request)}`,
      );
    }
    assert.deepEqual(everything(), before);
  } finally {
    await engine.stop();
  }
});
