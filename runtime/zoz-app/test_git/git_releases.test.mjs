// Releasing a branch: version tags "v" + MAJOR.MINOR.PATCH[-pre] reachable from it.
//
// "gitProjectRelease" {cwd, branch, action, changelogEnabled, changelogTasks, version,
//   offset, expectedHead, authorName, authorEmail}
// "status"  -> {branch, head, latestTag, latestVersion, nextVersion, commits, offset, total}
// "prepare" -> {branch, head, version, tag, changelog}
// "publish" -> {branch, version, tag, commit, changelogCommit, pushed, pushError}
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { GIT_ENV, gitWorld, repositoryState } from "../fixtures/git_repos.mjs";

const RELEASE = {
  branch: "master",
  action: "status",
  changelogEnabled: false,
  changelogTasks: null,
  version: null,
  offset: null,
  expectedHead: null,
  authorName: null,
  authorEmail: null,
};

// `count` commits "<name>0".. on the checked-out branch, in one git process.
function commits(world, count, name = "c") {
  const { git, repo } = world;
  const branch = git(repo, "symbolic-ref", "HEAD").trim();
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  let stream = "";
  for (let at = 0; at < count; at += 1) {
    stream += `commit ${branch}\ncommitter F <f@example.invalid> ${1700000000 + at} +0000\n${data(`${name}${at}`)}`;
    if (at === 0) stream += `from ${git(repo, "rev-parse", "HEAD").trim()}\n`;
    stream += `M 644 inline ${name}.txt\n${data(String(at))}\n`;
  }
  execFileSync("git", ["fast-import", "--quiet"], {
    cwd: repo,
    input: stream,
    env: { PATH: "/usr/bin:/bin", ...GIT_ENV },
  });
  git(repo, "reset", "--quiet", "--hard");
}

test("status and prepare read versions, pages and the next version, changing nothing", async () => {
  const world = gitWorld();
  const { engine, git, repo, call, refusal } = world;
  try {
    writeFileSync(join(repo, "n.txt"), "start\n");
    git(repo, "add", "n.txt");
    git(repo, "commit", "--quiet", "-m", "n");
    const fresh = await call("gitProjectRelease", RELEASE);
    assert.deepEqual([fresh.latestTag, fresh.nextVersion, fresh.total], [null, "0.1.0", 2]);
    for (const tag of ["v1.2.0-rc.1", "v1.1.9", "v1.2.0", "release-9", "v10.0"])
      git(repo, "tag", tag);
    git(repo, "tag", "v9.0.0", "HEAD~1");
    git(repo, "switch", "--quiet", "-c", "elsewhere");
    commits(world, 1, "other");
    git(repo, "tag", "v99.0.0");
    git(repo, "switch", "--quiet", "master");
    commits(world, 150);
    const before = repositoryState(git, repo);
    const first = await call("gitProjectRelease", RELEASE);
    assert.deepEqual(
      [first.latestTag, first.latestVersion, first.nextVersion, first.total, first.commits.length],
      ["v9.0.0", "9.0.0", "9.0.1", 151, 100],
    );
    assert.equal(first.commits[0].id, git(repo, "rev-parse", "master").trim());
    assert.equal(first.commits[0].subject, "c149");
    const second = await call("gitProjectRelease", { ...RELEASE, offset: 100 });
    assert.deepEqual([second.commits.length, second.commits.at(-1).subject], [51, "n"]);
    for (const offset of [151, 18446744073709551615]) {
      assert.deepEqual((await call("gitProjectRelease", { ...RELEASE, offset })).commits, []);
    }
    const ready = await call("gitProjectRelease", {
      ...RELEASE,
      action: "prepare",
      changelogEnabled: true,
      changelogTasks: [{ id: "T-9", title: "Nine" }],
    });
    assert.deepEqual(
      [ready.version, ready.tag, ready.changelog],
      ["9.0.1", "v9.0.1", "## 9.0.1\n\n- Nine (T-9)\n"],
    );
    assert.equal(
      (await call("gitProjectRelease", { ...RELEASE, action: "prepare", version: "2.0.0-beta.1" }))
        .tag,
      "v2.0.0-beta.1",
    );

    const cases = [
      [{ action: "prepare", version: "9.0.0" }, "Il tag v9.0.0 esiste già."],
      [
        { action: "unknown" },
        'Azione di rilascio sconosciuta: le azioni sono "status", "prepare" e "publish".',
      ],
      [
        { action: "" },
        'Azione di rilascio sconosciuta: le azioni sono "status", "prepare" e "publish".',
      ],
      [{ offset: -1 }, "Posizione non valida."],
      [{ offset: "3" }, "Posizione non valida."],
      [{ branch: "--output=x" }, "Nome di ramo non valido."],
      [{ action: "publish", expectedHead: "-x" }, /^Il ramo master è cambiato: atteso -x/],
    ];
    for (const version of [
      "1.0",
      "1.0.0;x",
      "-1.0.0",
      "1.0.0\n",
      "v1.0.0",
      "1.0.0-",
      "1.0.0-a b",
      1,
    ]) {
      cases.push([
        { action: "publish", version },
        "Versione non valida: serve MAJOR.MINOR.PATCH, con un eventuale -prerelease.",
      ]);
    }
    for (const [change, message] of cases) {
      const text = await refusal("gitProjectRelease", { ...RELEASE, ...change });
      if (typeof message === "string") assert.equal(text, message, JSON.stringify(change));
      else assert.match(text, message);
    }
    assert.deepEqual(repositoryState(git, repo), before);
  } finally {
    await engine.stop();
  }
});

test("publish writes the changelog, tags as the author and pushes both; a moved head changes nothing", async () => {
  const world = gitWorld();
  const { engine, git, repo, call, refusal } = world;
  try {
    const remote = join(engine.work, "remote.git");
    git(engine.work, "init", "--quiet", "--bare", remote);
    git(repo, "remote", "add", "origin", remote);
    git(repo, "push", "--quiet", "-u", "origin", "master");
    const head = git(repo, "rev-parse", "master").trim();
    commits(world, 1);
    const before = repositoryState(git, repo);
    assert.match(
      await refusal("gitProjectRelease", {
        ...RELEASE,
        action: "publish",
        expectedHead: head,
        changelogEnabled: true,
      }),
      /^Il ramo master è cambiato: atteso [0-9a-f]{40}, trovato [0-9a-f]{40}\. Nulla è stato cambiato\.$/,
    );
    writeFileSync(join(repo, "dirty.txt"), "d\n");
    assert.match(
      await refusal("gitProjectRelease", { ...RELEASE, action: "publish", changelogEnabled: true }),
      /^Il ramo master ha modifiche non salvate/,
    );
    assert.equal(git(repo, "tag", "--list"), "");
    git(repo, "clean", "--quiet", "-f");
    assert.deepEqual(repositoryState(git, repo), before);

    const now = git(repo, "rev-parse", "master").trim();
    const published = await call("gitProjectRelease", {
      ...RELEASE,
      action: "publish",
      expectedHead: now,
      changelogEnabled: true,
      authorName: "Ada",
      authorEmail: "ada@example.invalid",
      changelogTasks: [{ id: "T-1", title: "First\nfeature" }],
    });
    assert.deepEqual(
      [published.version, published.tag, published.pushed, published.pushError],
      ["0.1.0", "v0.1.0", true, null],
    );
    assert.equal(published.commit, published.changelogCommit);
    assert.equal(
      readFileSync(join(repo, "CHANGELOG.md"), "utf8"),
      "# Changelog\n\n## 0.1.0\n\n- First feature (T-1)\n",
    );
    assert.equal(
      git(
        repo,
        "for-each-ref",
        "--format=%(objecttype) %(*objectname) %(taggername) %(taggeremail)",
        "refs/tags/v0.1.0",
      ).trim(),
      `tag ${published.commit} Ada <ada@example.invalid>`,
    );
    assert.equal(
      git(remote, "rev-parse", "v0.1.0^{commit}", "master").trim(),
      `${published.commit}\n${published.commit}`,
    );

    // A refused push keeps the local tag and says so.
    writeFileSync(
      join(remote, "hooks", "pre-receive"),
      "#!/bin/sh\necho 'no releases' >&2\nexit 1\n",
      { mode: 0o755 },
    );
    const refused = await call("gitProjectRelease", { ...RELEASE, action: "publish" });
    assert.deepEqual(
      [refused.tag, refused.pushed, refused.changelogCommit],
      ["v0.1.1", false, null],
    );
    assert.match(
      refused.pushError,
      /^Impossibile inviare il ramo master e il tag v0\.1\.1: .*no releases/s,
    );
    assert.equal(git(repo, "rev-parse", "v0.1.1^{commit}").trim(), published.commit);
  } finally {
    await engine.stop();
  }
});
