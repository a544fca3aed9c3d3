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
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { join, relative } from "node:path";
import { gitWorld, repositoryState } from "../fixtures/git_repos.mjs";
import { repoKey, taskKey } from "../zoz-host/git/task_worktrees.mjs";

const layoutPath = (engine, repo, taskId) =>
  join(
    engine.home,
    ".rovidarari",
    "worktrees",
    repoKey(realpathSync(join(repo, ".git"))),
    taskKey(taskId),
  );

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
    const clean = await call("gitPreviewBranch", {
      branch: "task",
      base: null,
      sourceCommit: null,
      authorName: "A",
      authorEmail: null,
    });
    assert.deepEqual([clean.clean, clean.conflicts], [true, []]);
    assert.match(clean.tree, /^[0-9a-f]{40}$/);

    writeFileSync(join(repo, "a.txt"), "master\n");
    git(repo, "commit", "--quiet", "-am", "master");
    writeFileSync(join(worktree, "dirty.txt"), "d\n");
    const before = {
      refs: git(repo, "for-each-ref"),
      head: git(repo, "rev-parse", "--symbolic-full-name", "HEAD"),
      status: [
        git(repo, "status", "--porcelain=v2", "-z"),
        git(worktree, "status", "--porcelain=v2", "-z"),
      ],
      worktrees: git(repo, "worktree", "list", "--porcelain"),
      times: [mtimes(repo), mtimes(worktree)],
    };
    const conflict = await call("gitPreviewBranch", {
      branch: "task",
      base: "master",
      sourceCommit: null,
    });
    assert.equal(conflict.clean, false);
    assert.deepEqual(conflict.conflicts, ["a.txt"]);
    assert.ok(
      conflict.messages.some((m) => m.type === "CONFLICT (contents)" && m.paths.includes("a.txt")),
    );
    const first = git(repo, "rev-list", "--max-parents=0", "HEAD").trim();
    const fromCommit = await call("gitPreviewBranch", {
      branch: "task",
      base: "master",
      sourceCommit: first,
    });
    assert.equal(fromCommit.clean, true);
    assert.deepEqual(
      {
        refs: git(repo, "for-each-ref"),
        head: git(repo, "rev-parse", "--symbolic-full-name", "HEAD"),
        status: [
          git(repo, "status", "--porcelain=v2", "-z"),
          git(worktree, "status", "--porcelain=v2", "-z"),
        ],
        worktrees: git(repo, "worktree", "list", "--porcelain"),
        times: [mtimes(repo), mtimes(worktree)],
      },
      before,
    );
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
    const finish = (request) =>
      call("gitFinishTaskBranch", { baseBranch: "master", commitMessage: "m", ...request });
    await assert.rejects(finish({}), {
      message: "La cartella è sul ramo di base master: nessun commit.",
    });
    git(repo, "stash", "--quiet");
    git(repo, "switch", "--quiet", "--detach", "master");
    await assert.rejects(finish({}), { message: "La cartella non è su un ramo: nessun commit." });
    git(repo, "switch", "--quiet", "task");
    await assert.rejects(finish({ isolated: true }), {
      message: "Questa cartella non è la cartella isolata di un'attività.",
    });
    writeFileSync(join(repo, "new.txt"), "n\n");
    const before = repositoryState(git, repo);
    for (const [request, expected] of [
      [{ commitMessage: null }, "Messaggio di commit non valido."],
      [{ commitMessage: ["m"] }, "Messaggio di commit non valido."],
      [{ authorEmail: "<x>" }, "Indirizzo email dell'autore non valido."],
    ]) {
      await assert.rejects(finish(request), { message: expected }, JSON.stringify(request));
    }
    assert.deepEqual(repositoryState(git, repo), before);
    await assert.rejects(finish({ commitMessage: "" }), {
      message: /^Impossibile fare il commit: Aborting commit due to empty commit message/,
    });
    const done = await finish({
      commitMessage: "-m --amend",
      authorName: "Ada",
      authorEmail: "ada@example.invalid",
    });
    assert.deepEqual(
      { ...done, commit: typeof done.commit },
      { committed: true, branch: "task", commit: "string", ahead: 2, behind: 0 },
    );
    assert.equal(
      git(repo, "log", "-1", "--format=%an <%ae>|%cn|%s").trim(),
      "Ada <ada@example.invalid>|Rovidarari Ruvovi|-m --amend",
    );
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
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "t1", force: false }), {
      removed: false,
      worktreePath: null,
    });
    const path = layoutPath(engine, repo, "t1");
    mkdirSync(join(path, ".."), { recursive: true });
    git(repo, "worktree", "add", "--quiet", path, "task");
    writeFileSync(join(path, "dirty.txt"), "d\n");
    await assert.rejects(call("cleanupTaskWorktree", { taskId: "t1", force: false }), {
      message:
        /^Impossibile rimuovere la cartella dell'attività: fatal: .* contains modified or untracked files/,
    });
    assert.equal(existsSync(join(path, "dirty.txt")), true);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "t1", force: true }), {
      removed: true,
      worktreePath: path,
    });
    assert.equal(existsSync(path), false);
    assert.equal(git(repo, "worktree", "list", "--porcelain").includes(path), false);
    assert.match(git(repo, "branch", "--list", "task"), /task/);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "t1", force: true }), {
      removed: false,
      worktreePath: null,
    });

    // A link planted at the layout path, to a worktree outside the root.
    const outside = join(engine.work, "outside");
    git(repo, "worktree", "add", "--quiet", outside, "-b", "other");
    symlinkSync(outside, layoutPath(engine, repo, "t2"));
    await assert.rejects(call("cleanupTaskWorktree", { taskId: "t2", force: true }), {
      message:
        "La cartella dell'attività non è dentro la cartella dei worktree: non viene rimossa.",
    });
    assert.equal(existsSync(join(outside, "a.txt")), true);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "../../x", force: true }), {
      removed: false,
      worktreePath: null,
    });
    await assert.rejects(call("cleanupTaskWorktree", { taskId: "", force: true }), {
      message: "Attività non valida.",
    });
  } finally {
    await engine.stop();
  }
});

// "gitPrepareTaskBranch" {cwd, branchName, baseBranch, taskId, isolated, requireExisting,
//   taskHeadCommit, dependencyBranches, allowConflictResolution, dependencyResolution,
//   authorName, authorEmail} -> {branch, created, base, worktreePath, head,
//   dependencies: [{branch, headCommit, merged, currentHead, status}], conflicts}
// status: "merged" | "up-to-date" | "aborted" | "conflict" | "resolved-ours" |
//         "resolved-theirs" | "waiting"
const PREPARE = {
  baseBranch: null,
  taskId: null,
  isolated: false,
  requireExisting: false,
  taskHeadCommit: null,
  dependencyBranches: [],
  allowConflictResolution: false,
  dependencyResolution: null,
  authorName: null,
  authorEmail: null,
};

// dep1 changes a.txt against the task branch "task"; dep2 adds d2.txt.
function withDependencies(world) {
  withTaskBranch(world);
  const { git, repo } = world;
  for (const [name, file, text] of [
    ["dep1", "a.txt", "dep1\n"],
    ["dep2", "d2.txt", "d2\n"],
  ]) {
    git(repo, "switch", "--quiet", "-c", name, "master");
    writeFileSync(join(repo, file), text);
    git(repo, "add", file);
    git(repo, "commit", "--quiet", "-m", name);
  }
  git(repo, "switch", "--quiet", "master");
}

test("an isolated task is prepared in its own worktree, finished, previewed and cleaned up", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    const prepared = await call("gitPrepareTaskBranch", {
      ...PREPARE,
      branchName: "task/1",
      baseBranch: "master",
      taskId: "../../x",
      isolated: true,
    });
    const path = layoutPath(engine, repo, "../../x");
    const master = git(repo, "rev-parse", "master").trim();
    assert.deepEqual(prepared, {
      branch: "task/1",
      created: true,
      base: "master",
      worktreePath: path,
      head: master,
      dependencies: [],
      conflicts: [],
    });
    assert.equal(statSync(join(path, "..")).mode & 0o777, 0o700);
    assert.equal(git(repo, "config", "branch.task/1.ruvoviTask").trim(), "../../x");
    assert.equal(git(path, "symbolic-ref", "HEAD").trim(), "refs/heads/task/1");
    // Prepared again: the same worktree is reused.
    assert.deepEqual(
      await call("gitPrepareTaskBranch", {
        ...PREPARE,
        branchName: "task/1",
        taskId: "../../x",
        isolated: true,
        requireExisting: true,
      }),
      { ...prepared, created: false },
    );
    writeFileSync(join(path, "work.txt"), "done\n");
    const finished = await call("gitFinishTaskBranch", {
      cwd: path,
      baseBranch: "master",
      commitMessage: "work",
      isolated: true,
    });
    assert.deepEqual([finished.committed, finished.ahead, finished.behind], [true, 1, 0]);
    const preview = await call("gitPreviewBranch", {
      branch: "task/1",
      base: null,
      sourceCommit: null,
    });
    assert.equal(preview.clean, true);
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "../../x", force: false }), {
      removed: true,
      worktreePath: path,
    });
    assert.equal(git(repo, "rev-parse", "task/1").trim(), finished.commit);
  } finally {
    await engine.stop();
  }
});

test("a dependency conflict is aborted, left to the agent or resolved as asked", async () => {
  const rows = [
    [{}, ["aborted", "waiting"], "task\n", false],
    [{ allowConflictResolution: true }, ["conflict", "waiting"], null, true],
    [
      { allowConflictResolution: true, dependencyResolution: "ours" },
      ["resolved-ours", "merged"],
      "task\n",
      false,
    ],
    [
      { allowConflictResolution: true, dependencyResolution: "theirs" },
      ["resolved-theirs", "merged"],
      "dep1\n",
      false,
    ],
    [
      { allowConflictResolution: true, dependencyResolution: { dep1: "theirs" } },
      ["resolved-theirs", "merged"],
      "dep1\n",
      false,
    ],
    // Without leave to resolve, the resolution is not used.
    [{ dependencyResolution: "ours" }, ["aborted", "waiting"], "task\n", false],
  ];
  for (const [extra, statuses, text, inProgress] of rows) {
    const world = gitWorld();
    const { engine, git, repo, call } = world;
    try {
      withDependencies(world);
      const before = git(repo, "rev-parse", "task").trim();
      const result = await call("gitPrepareTaskBranch", {
        ...PREPARE,
        branchName: "task",
        dependencyBranches: [
          { branch: "dep1", headCommit: null },
          { branch: "dep2", headCommit: null },
        ],
        ...extra,
      });
      assert.deepEqual(
        result.dependencies.map((d) => d.status),
        statuses,
        JSON.stringify(extra),
      );
      if (statuses[0] === "aborted") {
        assert.deepEqual(result.conflicts, ["a.txt"]);
        assert.equal(git(repo, "rev-parse", "HEAD").trim(), before);
        assert.equal(git(repo, "status", "--porcelain"), "");
      }
      if (text !== null) assert.equal(readFileSync(join(repo, "a.txt"), "utf8"), text);
      assert.equal(existsSync(join(repo, ".git", "MERGE_HEAD")), inProgress);
      if (inProgress) assert.deepEqual(result.conflicts, ["a.txt"]);
    } finally {
      await engine.stop();
    }
  }
});

test("bad values, a moved task head and a rewritten dependency change nothing", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    withDependencies(world);
    const old = git(repo, "rev-parse", "dep2").trim();
    git(repo, "switch", "--quiet", "dep2");
    writeFileSync(join(repo, "d2.txt"), "moved\n");
    git(repo, "commit", "--quiet", "-am", "moved");
    git(repo, "switch", "--quiet", "master");
    const moved = git(repo, "rev-parse", "dep2").trim();
    const first = git(repo, "rev-list", "--max-parents=0", "HEAD").trim();
    git(repo, "branch", "rewritten", first);
    const unrelated = git(
      repo,
      "commit-tree",
      "-m",
      "x",
      git(repo, "rev-parse", "master^{tree}").trim(),
    ).trim();
    // Layout paths: one used by dep2, a link to a worktree outside the root, a file.
    const used = layoutPath(engine, repo, "used");
    mkdirSync(join(used, ".."), { recursive: true });
    git(repo, "worktree", "add", "--quiet", used, "dep2");
    const outside = join(engine.work, "outside");
    git(repo, "worktree", "add", "--quiet", outside, "dep1");
    symlinkSync(outside, layoutPath(engine, repo, "linked"));
    writeFileSync(layoutPath(engine, repo, "blocked"), "not a folder\n");
    const detached = join(engine.work, "detached");
    git(repo, "worktree", "add", "--quiet", "--detach", detached, "master");
    // dep2 would overwrite it: its merge fails after the switch to a new branch.
    writeFileSync(join(repo, "d2.txt"), "untracked\n");
    const before = repositoryState(git, repo);
    const worktreesBefore = git(repo, "worktree", "list", "--porcelain");
    const cannotAdd = /^Impossibile creare la cartella dell'attività: fatal: .*already exists/;
    const refusals = [
      [
        { taskHeadCommit: first },
        "Il ramo task non è più al commit atteso: nulla è stato cambiato.",
      ],
      [
        { dependencyBranches: [{ branch: "dep1", headCommit: unrelated }] },
        `Il ramo dipendenza dep1 è stato riscritto: ${unrelated} non è più nella sua storia.`,
      ],
      [
        { dependencyBranches: [{ branch: "--upload-pack=x", headCommit: null }] },
        "Nome di ramo non valido.",
      ],
      [
        { dependencyBranches: [{ branch: "nope", headCommit: null }] },
        "Il ramo dipendenza nope non esiste.",
      ],
      [{ dependencyResolution: "mine" }, "Risoluzione dei conflitti non valida."],
      [{ dependencyResolution: ["ours"] }, "Risoluzione dei conflitti non valida."],
      [{ dependencyResolution: { other: "ours" } }, "Risoluzione dei conflitti non valida."],
      [{ isolated: true }, "Un ramo isolato ha bisogno dell'attività."],
      [{ baseBranch: "-D" }, "Nome di ramo non valido."],
      [{ branchName: "new", requireExisting: true }, "Il ramo new non esiste."],
      [{ branchName: "new", baseBranch: "gone" }, "Il ramo di base gone non esiste."],
      [{ branchName: "new", cwd: detached }, "Nessun ramo di base: la cartella non è su un ramo."],
      [{ dependencyBranches: "dep1" }, "Elenco delle dipendenze non valido."],
      [{ dependencyBranches: { branch: "dep1" } }, "Elenco delle dipendenze non valido."],
      [
        { branchName: "new", isolated: true, taskId: "used" },
        "La cartella dell'attività è già usata da un altro ramo.",
      ],
      [
        { branchName: "dep1", isolated: true, taskId: "linked" },
        "La cartella dell'attività non è dentro la cartella dei worktree: non viene usata.",
      ],
      // Failing after the branch was made: a new branch goes, an existing one stays.
      [{ branchName: "new", baseBranch: "master", isolated: true, taskId: "blocked" }, cannotAdd],
      [{ isolated: true, taskId: "blocked" }, cannotAdd],
      [
        {
          branchName: "new",
          baseBranch: "master",
          dependencyBranches: [{ branch: "dep2", headCommit: null }],
        },
        /^Impossibile unire dep2: .*untracked working tree files would be overwritten/s,
      ],
    ];
    for (const [extra, expected] of refusals) {
      await assert.rejects(
        call("gitPrepareTaskBranch", { ...PREPARE, branchName: "task", ...extra }),
        { message: expected },
        JSON.stringify(extra),
      );
    }
    assert.deepEqual(repositoryState(git, repo), before);
    assert.equal(git(repo, "worktree", "list", "--porcelain"), worktreesBefore);
    rmSync(join(repo, "d2.txt"));
    // The page read dep2 at `old`: that commit is merged, and the moved head shows.
    const result = await call("gitPrepareTaskBranch", {
      ...PREPARE,
      branchName: "task",
      dependencyBranches: [["dep2", old]].map(([branch, headCommit]) => ({ branch, headCommit })),
    });
    assert.deepEqual(result.dependencies, [
      { branch: "dep2", headCommit: old, merged: true, currentHead: moved, status: "merged" },
    ]);
    assert.equal(readFileSync(join(repo, "d2.txt"), "utf8"), "d2\n");
  } finally {
    await engine.stop();
  }
});

test("two tasks of one repository are prepared and finished in parallel", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    const tasks = ["t-a", "t-b", "t-c"];
    const prepared = await Promise.all(
      tasks.map((taskId) =>
        call("gitPrepareTaskBranch", {
          ...PREPARE,
          branchName: `task/${taskId}`,
          baseBranch: "master",
          taskId,
          isolated: true,
        }),
      ),
    );
    for (const { worktreePath } of prepared)
      writeFileSync(join(worktreePath, "w.txt"), worktreePath);
    const finished = await Promise.all(
      prepared.map(({ worktreePath }) =>
        call("gitFinishTaskBranch", {
          cwd: worktreePath,
          baseBranch: "master",
          commitMessage: "w",
          isolated: true,
        }),
      ),
    );
    assert.deepEqual(
      finished.map((f) => [f.branch, f.committed, f.ahead]),
      tasks.map((t) => [`task/${t}`, true, 1]),
    );
    assert.equal(new Set(prepared.map((p) => p.worktreePath)).size, 3);
    assert.equal(
      git(repo, "worktree", "list", "--porcelain")
        .split("\n")
        .filter((l) => l.startsWith("worktree ")).length,
      4,
    );
  } finally {
    await engine.stop();
  }
});

test("a worktree whose making was cut short is made again whole; a forced clean-up passes git's lock", async () => {
  const world = gitWorld();
  const { engine, git, repo, call } = world;
  try {
    for (let i = 0; i < 50; i += 1) writeFileSync(join(repo, `f${i}.txt`), `${i}\n`);
    git(repo, "add", ".");
    git(repo, "commit", "--quiet", "-m", "files");
    const files = git(repo, "ls-files").split("\n").filter(Boolean).sort();
    const admin = (path) =>
      readFileSync(join(path, ".git"), "utf8").trim().slice("gitdir: ".length);
    // What a killed `git worktree add` leaves: part of the files, the rest staged as deleted.
    const cutShort = (path, { lock, indexLock }) => {
      for (const name of files.slice(10)) {
        rmSync(join(path, name));
        git(path, "rm", "--quiet", "--cached", name);
      }
      if (lock) writeFileSync(join(admin(path), "locked"), "initializing");
      if (indexLock) writeFileSync(join(admin(path), "index.lock"), "");
    };
    const cases = [
      { taskId: "locked", lock: true, indexLock: false },
      { taskId: "index-lock", lock: false, indexLock: true },
      { taskId: "both", lock: true, indexLock: true },
    ];
    for (const each of cases) {
      const request = {
        ...PREPARE,
        branchName: `task/${each.taskId}`,
        baseBranch: "master",
        taskId: each.taskId,
        isolated: true,
      };
      const first = await call("gitPrepareTaskBranch", request);
      cutShort(first.worktreePath, each);
      const again = await call("gitPrepareTaskBranch", { ...request, requireExisting: true });
      assert.equal(again.worktreePath, first.worktreePath, each.taskId);
      assert.deepEqual(
        git(again.worktreePath, "ls-files").split("\n").filter(Boolean).sort(),
        files,
        each.taskId,
      );
      assert.equal(
        git(again.worktreePath, "status", "--porcelain"),
        "",
        `${each.taskId}: every file, nothing staged`,
      );
      assert.ok(!existsSync(join(admin(again.worktreePath), "index.lock")), each.taskId);
      writeFileSync(join(again.worktreePath, "work.txt"), "done\n");
      const finished = await call("gitFinishTaskBranch", {
        cwd: again.worktreePath,
        baseBranch: "master",
        commitMessage: "work",
        isolated: true,
      });
      assert.equal(finished.committed, true, each.taskId);
    }
    const left = await call("gitPrepareTaskBranch", {
      ...PREPARE,
      branchName: "task/left",
      baseBranch: "master",
      taskId: "left",
      isolated: true,
    });
    writeFileSync(join(admin(left.worktreePath), "locked"), "initializing");
    await assert.rejects(
      call("cleanupTaskWorktree", { taskId: "left", force: false }),
      /Impossibile rimuovere la cartella dell'attività/,
    );
    assert.deepEqual(await call("cleanupTaskWorktree", { taskId: "left", force: true }), {
      removed: true,
      worktreePath: left.worktreePath,
    });
    assert.ok(!existsSync(left.worktreePath));
  } finally {
    await engine.stop();
  }
});
