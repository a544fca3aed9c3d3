// Merging branches on temporary repositories, a local bare remote beside them.
//
// "gitMergeBranches" {cwd, source, target, deleteSource, columnMerge, pushTarget,
//   authorName, authorEmail, isolated, expectedHeads, changelogBranch, changelogTasks}
//   -> {merged, mergeCommit, target, source, pushed, pushError, sourceDeleted,
//       changelogCommit, columnMerge, conflicts}
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gitWorld, repositoryState } from "../fixtures/git_repos.mjs";

const MERGE = {
  source: "task",
  target: "master",
  deleteSource: false,
  columnMerge: null,
  pushTarget: false,
  authorName: null,
  authorEmail: null,
  isolated: false,
  expectedHeads: null,
  changelogBranch: null,
  changelogTasks: null,
};

// A branch made off `from` with one commit writing `file`.
function branchWith(world, branch, from, file, text) {
  const { git, repo } = world;
  const side = join(world.engine.work, `side-${branch}`);
  git(repo, "worktree", "add", "--quiet", "-b", branch, side, from);
  writeFileSync(join(side, file), text);
  git(side, "add", file);
  git(side, "commit", "--quiet", "-m", file);
  git(repo, "worktree", "remove", side);
  return git(repo, "rev-parse", branch).trim();
}

// Refs, HEAD, staged entries, tree and the worktree list (an aborted merge in the
// tree rewrites its files as they were, so the index's file times may change).
function everything({ git, repo }) {
  const { index, ...state } = repositoryState(git, repo);
  return {
    ...state,
    staged: git(repo, "ls-files", "--stage"),
    worktrees: git(repo, "worktree", "list", "--porcelain"),
  };
}

const parents = (world, commit) =>
  world.git(world.repo, "log", "-1", "--format=%P", commit).trim().split(" ");

test("merges in the checked-out target, in a temporary worktree, and on a branch checked out nowhere", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    // Checked-out target: the merge is made in its tree, the changelog line committed after.
    const taskHead = branchWith(world, "task", "master", "t.txt", "t\n");
    const first = await call("gitMergeBranches", {
      ...MERGE,
      columnMerge: { column: "done", at: [1, 2] },
      authorName: "Ada",
      authorEmail: "ada@example.invalid",
      changelogTasks: [{ id: "T-1", title: "Fix\nthe  login\r\n page" }],
      expectedHeads: { source: taskHead, target: null },
    });
    assert.equal(first.merged, true);
    assert.deepEqual(first.columnMerge, { column: "done", at: [1, 2] });
    assert.deepEqual(parents(world, first.mergeCommit)[1], taskHead);
    assert.equal(
      git(repo, "log", "-1", "--format=%an <%ae>", first.mergeCommit).trim(),
      "Ada <ada@example.invalid>",
    );
    assert.equal(git(repo, "rev-parse", "master").trim(), first.changelogCommit);
    assert.deepEqual(parents(world, first.changelogCommit), [first.mergeCommit]);
    assert.equal(
      readFileSync(join(repo, "CHANGELOG.md"), "utf8"),
      "# Changelog\n\n## Unreleased\n\n- Fix the  login page (T-1)\n",
    );
    assert.equal(git(repo, "status", "--porcelain"), "");

    // isolated with the target checked out: the checkout is fast-forwarded.
    const second = branchWith(world, "task2", "master", "u.txt", "u\n");
    const isolated = await call("gitMergeBranches", {
      ...MERGE,
      source: "task2",
      isolated: true,
      changelogTasks: [{ id: 7, title: "Second" }],
    });
    assert.equal(parents(world, isolated.mergeCommit)[1], second);
    assert.equal(git(repo, "rev-parse", "HEAD").trim(), isolated.changelogCommit);
    assert.equal(readFileSync(join(repo, "u.txt"), "utf8"), "u\n");
    assert.match(
      readFileSync(join(repo, "CHANGELOG.md"), "utf8"),
      /- Fix the {2}login page \(T-1\)\n- Second \(7\)\n$/,
    );
    assert.equal(git(repo, "status", "--porcelain"), "");

    // Target and changelog branch checked out nowhere: refs move, master stays.
    branchWith(world, "release", "master", "r.txt", "r\n");
    branchWith(world, "docs", "master", "d.txt", "d\n");
    branchWith(world, "task3", "master", "v.txt", "v\n");
    const master = git(repo, "rev-parse", "master").trim();
    const nowhere = await call("gitMergeBranches", {
      ...MERGE,
      source: "task3",
      target: "release",
      changelogBranch: "docs",
      changelogTasks: [{ id: "T-3", title: "Third" }],
    });
    assert.equal(git(repo, "rev-parse", "release").trim(), nowhere.mergeCommit);
    assert.equal(git(repo, "rev-parse", "docs").trim(), nowhere.changelogCommit);
    assert.match(git(repo, "show", "docs:CHANGELOG.md"), /- Third \(T-3\)\n$/);
    assert.doesNotMatch(git(repo, "show", "release:CHANGELOG.md"), /Third/);
    assert.equal(git(repo, "rev-parse", "master").trim(), master);
    assert.equal(git(repo, "worktree", "list", "--porcelain").match(/^worktree /gm).length, 1);
    // The temporary worktrees' folders are gone too.
    const root = join(engine.home, ".rovidarari", "worktrees");
    assert.deepEqual(
      readdirSync(root).flatMap((key) => readdirSync(join(root, key))),
      [],
    );
  } finally {
    await engine.stop();
  }
});

test("moved heads, conflicts, dirty trees and hostile values change nothing", async () => {
  const world = gitWorld();
  const { engine, git, repo, refusal, call } = world;
  try {
    const taskHead = branchWith(world, "task", "master", "a.txt", "task\n");
    const master = git(repo, "rev-parse", "master").trim();
    branchWith(world, "clash", "master", "a.txt", "clash\n");
    branchWith(world, "docs", "master", "d.txt", "d\n");
    git(repo, "worktree", "add", "--quiet", join(engine.work, "docs"), "docs");
    git(repo, "switch", "--quiet", "-c", "dummy");
    git(repo, "switch", "--quiet", "master");
    git(repo, "merge", "--quiet", "--no-edit", "clash");
    const before = everything(world);
    const moved = "0".repeat(40);
    const cases = [
      [
        { expectedHeads: { source: moved, target: null } },
        `Il ramo task è cambiato: atteso ${moved}, trovato ${taskHead}. Nulla è stato cambiato.`,
      ],
      [
        { expectedHeads: { source: taskHead, target: master } },
        /^Il ramo master è cambiato: atteso [0-9a-f]{40}, trovato [0-9a-f]{40}\. Nulla/,
      ],
      [{ expectedHeads: [taskHead] }, "Teste attese non valide: serve {source, target}."],
      [{ expectedHeads: { source: 1 } }, "Teste attese non valide: serve {source, target}."],
      [{ source: "--upload-pack=x" }, "Nome di ramo non valido."],
      [{ target: "@{-1}" }, "Nome di ramo non valido."],
      [{ source: "master" }, "Un ramo non si unisce con sé stesso."],
      [{ source: "missing" }, "Il ramo missing non esiste."],
      [{ changelogBranch: "-x" }, "Nome di ramo non valido."],
      [
        { changelogTasks: { id: 1, title: "x" } },
        "Attività del changelog non valide: serve un elenco di {id, title}.",
      ],
      [
        { changelogTasks: [{ id: null, title: "x" }] },
        "Attività del changelog non valide: serve un elenco di {id, title}.",
      ],
      [
        { changelogTasks: [{ id: "1" }] },
        "Attività del changelog non valide: serve un elenco di {id, title}.",
      ],
      [{ authorName: "A\nB" }, "Nome dell'autore non valido."],
    ];
    for (const [change, message] of cases) {
      const text = await refusal("gitMergeBranches", { ...MERGE, ...change });
      if (typeof message === "string") assert.equal(text, message, JSON.stringify(change));
      else assert.match(text, message, JSON.stringify(change));
    }
    assert.deepEqual(everything(world), before);

    // A conflict in either place is aborted and lists the files.
    for (const isolated of [false, true]) {
      const result = await call("gitMergeBranches", {
        ...MERGE,
        isolated,
        deleteSource: true,
        changelogTasks: [{ id: 1, title: "x" }],
      });
      assert.deepEqual(result, {
        merged: false,
        mergeCommit: null,
        target: "master",
        source: "task",
        pushed: false,
        pushError: null,
        sourceDeleted: false,
        changelogCommit: null,
        columnMerge: null,
        conflicts: ["a.txt"],
      });
      assert.deepEqual(everything(world), before, `isolated: ${isolated}`);
    }

    // A dirty target or changelog branch refuses before the merge.
    writeFileSync(join(engine.work, "docs", "d.txt"), "dirty\n");
    assert.match(
      await refusal("gitMergeBranches", {
        ...MERGE,
        source: "dummy",
        changelogBranch: "docs",
        changelogTasks: [],
      }),
      /^Il ramo docs ha modifiche non salvate in .*: operazione rifiutata\. Nulla è stato cambiato\.$/,
    );
    writeFileSync(join(repo, "new.txt"), "untracked\n");
    const dirty = everything(world);
    assert.match(
      await refusal("gitMergeBranches", { ...MERGE, source: "dummy", isolated: true }),
      /^Il ramo master ha modifiche non salvate/,
    );
    assert.deepEqual(everything(world), dirty);
  } finally {
    await engine.stop();
  }
});

test("deleteSource follows a successful push only; a refused push keeps the merge", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    const remote = join(engine.work, "remote.git");
    git(engine.work, "init", "--quiet", "--bare", remote);
    git(repo, "remote", "add", "origin", remote);
    git(repo, "push", "--quiet", "-u", "origin", "master");
    const hook = join(remote, "hooks", "pre-receive");
    writeFileSync(hook, "#!/bin/sh\necho 'refused by hook' >&2\nexit 1\n");
    chmodSync(hook, 0o755);
    const prepared = await call("gitPrepareTaskBranch", {
      branchName: "task",
      taskId: "t1",
      baseBranch: "master",
      isolated: true,
      requireExisting: false,
      taskHeadCommit: null,
      dependencyBranches: [],
      allowConflictResolution: false,
      dependencyResolution: null,
      authorName: null,
      authorEmail: null,
    });
    writeFileSync(join(prepared.worktreePath, "w.txt"), "w\n");
    await call("gitFinishTaskBranch", {
      cwd: prepared.worktreePath,
      baseBranch: "master",
      commitMessage: "w",
      isolated: true,
    });

    const refused = await call("gitMergeBranches", {
      ...MERGE,
      pushTarget: true,
      deleteSource: true,
    });
    assert.deepEqual([refused.merged, refused.pushed, refused.sourceDeleted], [true, false, false]);
    assert.match(refused.pushError, /^Impossibile inviare il ramo master: .*refused by hook/s);
    assert.equal(git(repo, "rev-parse", "master").trim(), refused.mergeCommit);
    assert.match(git(repo, "branch", "--list", "task"), /task/);
    assert.equal(existsSync(prepared.worktreePath), true);

    writeFileSync(hook, "#!/bin/sh\nexit 0\n");
    git(repo, "push", "--quiet", "origin", "task");
    const remoteTask = git(remote, "rev-parse", "task").trim();
    writeFileSync(join(prepared.worktreePath, "x.txt"), "x\n");
    await call("gitFinishTaskBranch", {
      cwd: prepared.worktreePath,
      baseBranch: "master",
      commitMessage: "x",
      isolated: true,
    });
    const pushed = await call("gitMergeBranches", {
      ...MERGE,
      pushTarget: true,
      deleteSource: true,
    });
    assert.deepEqual(
      [pushed.merged, pushed.pushed, pushed.pushError, pushed.sourceDeleted],
      [true, true, null, true],
    );
    assert.equal(git(remote, "rev-parse", "master").trim(), pushed.mergeCommit);
    assert.equal(git(repo, "branch", "--list", "task"), "");
    assert.equal(existsSync(prepared.worktreePath), false);
    // The remote's branches are never deleted.
    assert.equal(git(remote, "rev-parse", "task").trim(), remoteTask);
  } finally {
    await engine.stop();
  }
});

test("merges started together on one repository run one after another", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    const heads = ["one", "two", "three"].map((name) =>
      branchWith(world, name, "master", `${name}.txt`, `${name}\n`),
    );
    const results = await Promise.all(
      ["one", "two", "three"].map((source, at) =>
        call("gitMergeBranches", { ...MERGE, source, isolated: at % 2 === 1 }),
      ),
    );
    assert.deepEqual(
      results.map((result) => result.merged),
      [true, true, true],
    );
    const history = git(repo, "log", "--first-parent", "--format=%P", "master")
      .trim()
      .split("\n")
      .slice(0, 3);
    assert.deepEqual(history.map((line) => line.split(" ")[1]).sort(), [...heads].sort());
    assert.equal(git(repo, "status", "--porcelain"), "");
  } finally {
    await engine.stop();
  }
});
