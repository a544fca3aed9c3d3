// Repository and branch methods on temporary repositories.
//
// "isolationStatus"   {} -> {available, gitVersion, reason}
// "gitEnsureRepo"     {cwd, initialize} -> {repository, root, created, initialCommit}
// "gitSnapshot"       {cwd} -> {root, branch, commit, upstream, ahead, behind,
//                     changes: [{path, index, worktree, kind, from?}], clean, operation}
//                     kind: "changed" | "renamed" | "conflicted" | "untracked";
//                     operation: null | "merge" | "rebase" | "cherry-pick" | "revert"
// "gitBranchSnapshot" {cwd, branch, base|null, taskId|null, fetchRemote} -> {branch, head,
//                     base, baseCommit, ahead, behind, worktreePath, changes|null,
//                     fetched, fetchError}
// "gitZivivuvTree"    {cwd, fetchRemote} -> {current, branches: [{name, head, upstream,
//                     ahead, behind, gone, worktreePath, current, base, children}],
//                     remoteBranches: [{name, remote, head}], fetched, fetchError}
// "gitCreateBranch"   {cwd, branch, base} -> {branch, head, base}
// "gitCheckoutBranch" {cwd, branch} -> {branch, head}
// "gitDeleteBranch"   {cwd, branch} -> {branch, deleted: true, head}
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gitWorld, repositoryState, standinGit } from "../fixtures/git_repos.mjs";

const INJECTIONS = ["-D", "--upload-pack=x", "a..b", "@{-1}", "../x", "", "HEAD", "a\nb"];

test("hostile branch names and bases are refused with the repository unchanged", async () => {
  const { engine, git, repo, call, refusal } = gitWorld();
  try {
    // "@{-1}" would expand to "side", a real branch.
    git(repo, "branch", "side");
    git(repo, "switch", "--quiet", "side");
    git(repo, "switch", "--quiet", "master");
    writeFileSync(join(repo, "a.txt"), "changed\n");
    writeFileSync(join(repo, "new.txt"), "new\n");
    git(repo, "add", "new.txt");
    const before = repositoryState(git, repo);
    for (const branch of INJECTIONS) {
      for (const [method, request] of [
        ["gitCreateBranch", { branch, base: "master" }],
        ["gitCheckoutBranch", { branch }],
        ["gitDeleteBranch", { branch }],
        ["gitBranchSnapshot", { branch, base: null, taskId: null, fetchRemote: true }],
      ]) {
        assert.equal(
          await refusal(method, request),
          "Nome di ramo non valido.",
          `${method} ${JSON.stringify(branch)}`,
        );
      }
    }
    for (const base of INJECTIONS.slice(0, 2)) {
      assert.match(
        await refusal("gitCreateBranch", { branch: "ok", base }),
        /^Ramo di base non (valido|trovato)/,
      );
      assert.match(
        await refusal("gitBranchSnapshot", { branch: "side", base, fetchRemote: false }),
        /^Ramo di base non/,
      );
    }
    assert.deepEqual(repositoryState(git, repo), before);
    assert.equal(existsSync(join(repo, "x")), false);
  } finally {
    await engine.stop();
  }
});

test("gitEnsureRepo writes nothing without initialize and makes a first commit with it", async () => {
  const { engine, git, repo, call } = gitWorld();
  try {
    const fresh = join(engine.work, "fresh");
    mkdirSync(fresh);
    assert.deepEqual(await call("gitEnsureRepo", { cwd: fresh, initialize: false }), {
      repository: false,
      root: null,
      created: false,
      initialCommit: null,
    });
    assert.equal(existsSync(join(fresh, ".git")), false);
    const made = await call("gitEnsureRepo", { cwd: fresh, initialize: true });
    assert.equal(made.repository, true);
    assert.equal(made.created, true);
    assert.equal(made.root, fresh);
    assert.match(made.initialCommit, /^[0-9a-f]{40}$/);
    // No identity anywhere: the app's own name for author and committer.
    assert.equal(
      git(fresh, "log", "-1", "--format=%an <%ae>|%cn <%ce>|%s").trim(),
      "Rovidarari Ruvovi <ruvovi@localhost.invalid>|Rovidarari Ruvovi <ruvovi@localhost.invalid>|Inizio",
    );
    assert.deepEqual(await call("gitEnsureRepo", { cwd: fresh, initialize: true }), {
      repository: true,
      root: fresh,
      created: false,
      initialCommit: null,
    });
    assert.deepEqual(await call("gitEnsureRepo", { initialize: false }), {
      repository: true,
      root: repo,
      created: false,
      initialCommit: null,
    });
    for (const cwd of [join(engine.work, "missing"), join(repo, "a.txt"), "", 5]) {
      await assert.rejects(call("gitEnsureRepo", { cwd, initialize: true }), {
        message: "La cartella di lavoro non esiste o non è una cartella.",
      });
    }
  } finally {
    await engine.stop();
  }
});

test("gitSnapshot reads head, upstream, changes and an operation in progress", async () => {
  const { engine, git, repo, call } = gitWorld();
  try {
    const head = git(repo, "rev-parse", "HEAD").trim();
    assert.deepEqual(await call("gitSnapshot", {}), {
      root: repo,
      branch: "master",
      commit: head,
      upstream: null,
      ahead: 0,
      behind: 0,
      changes: [],
      clean: true,
      operation: null,
    });
    git(repo, "switch", "--quiet", "-c", "other");
    writeFileSync(join(repo, "a.txt"), "theirs\n");
    git(repo, "commit", "--quiet", "-am", "theirs");
    git(repo, "switch", "--quiet", "master");
    writeFileSync(join(repo, "a.txt"), "ours\n");
    git(repo, "commit", "--quiet", "-am", "ours");
    writeFileSync(join(repo, "b.txt"), "b\n");
    git(repo, "add", "b.txt");
    git(repo, "commit", "--quiet", "-m", "b");
    assert.throws(() => git(repo, "merge", "--quiet", "other"));
    git(repo, "mv", "b.txt", "name with spaces.txt");
    writeFileSync(join(repo, "untracked.txt"), "?\n");
    const snapshot = await call("gitSnapshot", {});
    assert.equal(snapshot.operation, "merge");
    assert.equal(snapshot.clean, false);
    assert.deepEqual(snapshot.changes, [
      { path: "name with spaces.txt", index: "R", worktree: null, kind: "renamed", from: "b.txt" },
      { path: "a.txt", index: "U", worktree: "U", kind: "conflicted" },
      { path: "untracked.txt", index: null, worktree: "?", kind: "untracked" },
    ]);
    git(repo, "merge", "--abort");
    git(repo, "switch", "--quiet", "--detach", "HEAD");
    assert.equal((await call("gitSnapshot", {})).branch, null);
    await assert.rejects(call("gitSnapshot", { cwd: engine.home }), {
      message: "Questa cartella non è in un repository git.",
    });
  } finally {
    await engine.stop();
  }
});

test("a folder's repository is found again when a repository appears, moves or goes", async () => {
  const { engine, git, repo, call } = gitWorld();
  try {
    const inner = join(repo, "sub", "inner");
    mkdirSync(inner, { recursive: true });
    assert.equal((await call("gitSnapshot", { cwd: inner })).root, repo);
    git(join(repo, "sub"), "init", "--quiet");
    assert.equal((await call("gitSnapshot", { cwd: inner })).root, join(repo, "sub"));
    rmSync(join(repo, "sub", ".git"), { recursive: true });
    assert.equal((await call("gitSnapshot", { cwd: inner })).root, repo);
    const linked = join(engine.work, "linked");
    git(repo, "worktree", "add", "--quiet", "-b", "side", linked);
    assert.equal((await call("gitSnapshot", { cwd: linked })).branch, "side");
    git(repo, "worktree", "remove", linked);
    mkdirSync(linked);
    await assert.rejects(call("gitSnapshot", { cwd: linked }), {
      message: "Questa cartella non è in un repository git.",
    });
    rmSync(join(repo, ".git"), { recursive: true });
    await assert.rejects(call("gitSnapshot", { cwd: inner }), {
      message: "Questa cartella non è in un repository git.",
    });
  } finally {
    await engine.stop();
  }
});

test("branches are created, checked out and deleted only where git allows it", async () => {
  const { engine, git, repo, call, refusal } = gitWorld();
  try {
    const first = git(repo, "rev-parse", "HEAD").trim();
    assert.deepEqual(await call("gitCreateBranch", { branch: "feature/x", base: "master" }), {
      branch: "feature/x",
      head: first,
      base: first,
    });
    assert.equal(
      await refusal("gitCreateBranch", { branch: "feature/x", base: "master" }),
      "Il ramo feature/x esiste già.",
    );
    assert.equal(
      await refusal("gitCreateBranch", { branch: "y", base: "nothing" }),
      "Ramo di base non trovato.",
    );
    assert.deepEqual(await call("gitCheckoutBranch", { branch: "feature/x" }), {
      branch: "feature/x",
      head: first,
    });
    assert.equal(git(repo, "symbolic-ref", "HEAD").trim(), "refs/heads/feature/x");
    writeFileSync(join(repo, "a.txt"), "on feature\n");
    git(repo, "commit", "--quiet", "-am", "feature");
    // A change git would overwrite stays, and so does the branch.
    git(repo, "switch", "--quiet", "master");
    writeFileSync(join(repo, "a.txt"), "local edit\n");
    assert.match(
      await refusal("gitCheckoutBranch", { branch: "feature/x" }),
      /^Impossibile passare al ramo feature\/x: error: Your local changes/,
    );
    assert.equal(readFileSync(join(repo, "a.txt"), "utf8"), "local edit\n");
    assert.equal(git(repo, "symbolic-ref", "HEAD").trim(), "refs/heads/master");
    git(repo, "checkout", "--", "a.txt");
    assert.equal(
      await refusal("gitCheckoutBranch", { branch: "nope" }),
      "Il ramo nope non esiste.",
    );

    assert.match(
      await refusal("gitDeleteBranch", { branch: "master" }),
      /^Il ramo master è in uso/,
    );
    assert.match(
      await refusal("gitDeleteBranch", { branch: "feature/x" }),
      /^Impossibile eliminare il ramo feature\/x: error: The branch 'feature\/x' is not fully merged/,
    );
    git(repo, "worktree", "add", "--quiet", join(engine.work, "wt"), "-b", "in-wt");
    assert.match(await refusal("gitDeleteBranch", { branch: "in-wt" }), /^Il ramo in-wt è in uso/);
    git(repo, "branch", "merged");
    git(repo, "config", "branch.merged.ruvoviBase", "master");
    assert.deepEqual(await call("gitDeleteBranch", { branch: "merged" }), {
      branch: "merged",
      deleted: true,
      head: first,
    });
    assert.equal(git(repo, "branch", "--list", "merged"), "");
    assert.doesNotMatch(readFileSync(join(repo, ".git", "config"), "utf8"), /merged/);
  } finally {
    await engine.stop();
  }
});

test("branch snapshots and the tree read bases, upstreams and worktrees after a fetch", async () => {
  const { engine, git, repo, call } = gitWorld();
  try {
    const remote = join(engine.work, "remote.git");
    git(engine.work, "init", "--quiet", "--bare", remote);
    git(repo, "remote", "add", "origin", remote);
    git(repo, "push", "--quiet", "-u", "origin", "master");
    // Someone else pushes to master: only a fetch shows it.
    const other = join(engine.work, "other");
    git(engine.work, "clone", "--quiet", remote, other);
    writeFileSync(join(other, "c.txt"), "c\n");
    git(other, "add", "c.txt");
    git(other, "commit", "--quiet", "-m", "c");
    git(other, "push", "--quiet", "origin", "master");

    git(repo, "branch", "task");
    git(repo, "config", "branch.task.ruvoviBase", "master");
    git(repo, "branch", "sub", "task");
    git(repo, "config", "branch.sub.ruvoviBase", "task");
    const worktree = join(engine.work, "task-wt");
    git(repo, "worktree", "add", "--quiet", worktree, "task");
    writeFileSync(join(worktree, "t.txt"), "t\n");
    git(worktree, "add", "t.txt");
    git(worktree, "commit", "--quiet", "-m", "t");
    writeFileSync(join(worktree, "dirty.txt"), "d\n");
    const master = git(repo, "rev-parse", "master").trim();
    const task = git(repo, "rev-parse", "task").trim();

    const snapshot = await call("gitBranchSnapshot", {
      branch: "task",
      base: null,
      taskId: "7",
      fetchRemote: false,
    });
    assert.deepEqual(snapshot, {
      branch: "task",
      head: task,
      base: "master",
      baseCommit: master,
      ahead: 1,
      behind: 0,
      worktreePath: worktree,
      changes: [{ path: "dirty.txt", index: null, worktree: "?", kind: "untracked" }],
      fetched: false,
      fetchError: null,
    });
    const against = await call("gitBranchSnapshot", {
      branch: "master",
      base: task,
      fetchRemote: false,
    });
    assert.deepEqual([against.ahead, against.behind, against.worktreePath], [0, 1, repo]);

    const tree = await call("gitZivivuvTree", { fetchRemote: true });
    const pushed = git(repo, "rev-parse", "origin/master").trim();
    assert.notEqual(pushed, master);
    assert.equal(tree.fetched, true);
    assert.equal(tree.current, "master");
    assert.deepEqual(tree.remoteBranches, [
      { name: "origin/master", remote: "origin", head: pushed },
    ]);
    assert.deepEqual(
      tree.branches.map((b) => b.name),
      ["master"],
    );
    const [top] = tree.branches;
    assert.deepEqual(
      { ...top, children: top.children.map((c) => c.name) },
      {
        name: "master",
        head: master,
        upstream: "origin/master",
        ahead: 0,
        behind: 1,
        gone: false,
        worktreePath: repo,
        current: true,
        base: null,
        children: ["task"],
      },
    );
    assert.deepEqual(
      top.children[0].children.map((c) => [c.name, c.base, c.worktreePath]),
      [["sub", "task", null]],
    );
    // A loop of recorded bases still lists every branch once.
    git(repo, "config", "branch.task.ruvoviBase", "sub");
    const looped = await call("gitZivivuvTree", { fetchRemote: false });
    const names = [];
    const walk = (branches) =>
      branches.forEach((b) => {
        names.push(b.name);
        walk(b.children);
      });
    walk(looped.branches);
    assert.deepEqual(names.sort(), ["master", "sub", "task"]);

    git(repo, "remote", "set-url", "origin", join(engine.work, "gone.git"));
    const offline = await call("gitBranchSnapshot", {
      branch: "master",
      base: null,
      fetchRemote: true,
    });
    assert.equal(offline.fetched, false);
    assert.match(offline.fetchError, /^Aggiornamento dal remoto non riuscito: /);
  } finally {
    await engine.stop();
  }
});

test("creates, checkouts and snapshots fired together on a repository and its worktree settle", async () => {
  const { engine, git, repo, call } = gitWorld();
  try {
    const worktree = join(engine.work, "wt");
    git(repo, "worktree", "add", "--quiet", worktree, "-b", "wt-branch");
    for (let i = 0; i < 300; i += 1) writeFileSync(join(repo, `f${i}.txt`), `${i}\n`);
    git(repo, "add", ".");
    git(repo, "commit", "--quiet", "-m", "files");
    // Switching between them rewrites the index and the files.
    git(repo, "switch", "--quiet", "-c", "alt");
    for (let i = 0; i < 300; i += 1) writeFileSync(join(repo, `f${i}.txt`), `alt ${i}\n`);
    git(repo, "commit", "--quiet", "-am", "alt");
    git(repo, "switch", "--quiet", "master");
    const calls = [];
    for (let i = 0; i < 10; i += 1) {
      calls.push(call("gitCheckoutBranch", { branch: i % 2 ? "master" : "alt" }));
      calls.push(call("gitSnapshot", {}));
    }
    for (let i = 0; i < 10; i += 1) {
      calls.push(call("gitCreateBranch", { branch: `b${i}`, base: "master" }));
      calls.push(call("gitCreateBranch", { cwd: worktree, branch: `w${i}`, base: "master" }));
      calls.push(call("gitSnapshot", { cwd: worktree }));
      calls.push(
        call("gitBranchSnapshot", {
          cwd: worktree,
          branch: "master",
          base: null,
          fetchRemote: false,
        }),
      );
    }
    const outcomes = await Promise.allSettled(calls);
    assert.deepEqual(
      outcomes.filter((o) => o.status === "rejected").map((o) => o.reason.message),
      [],
    );
    assert.equal(
      git(repo, "for-each-ref", "--format=%(refname)", "refs/heads").split("\n").filter(Boolean)
        .length,
      23,
    );
  } finally {
    await engine.stop();
  }
});

test("isolationStatus needs git 2.38", async () => {
  const real = gitWorld();
  try {
    const status = await real.call("isolationStatus", {});
    assert.equal(status.available, true);
    assert.match(status.gitVersion, /^2\.\d+/);
    assert.equal(status.reason, null);
  } finally {
    await real.engine.stop();
  }
  for (const [body, expected] of [
    [
      "echo 'git version 2.37.1'",
      {
        available: false,
        gitVersion: "2.37.1",
        reason:
          "Serve Git 2.38 o più recente per lavorare su rami isolati: questo computer ha Git 2.37.1.",
      },
    ],
    [
      "echo 'not git'",
      { available: false, gitVersion: null, reason: "Impossibile leggere la versione di Git." },
    ],
  ]) {
    const bin = standinGit(body);
    const { engine, call } = gitWorld({ env: { PATH: `${bin}:/usr/bin:/bin` } });
    try {
      assert.deepEqual(await call("isolationStatus", {}), expected);
    } finally {
      await engine.stop();
    }
  }
  const { engine, call } = gitWorld({ env: { PATH: "/nonexistent" } });
  try {
    assert.deepEqual(await call("isolationStatus", {}), {
      available: false,
      gitVersion: null,
      reason: "Git non è installato su questo computer.",
    });
  } finally {
    await engine.stop();
  }
});
