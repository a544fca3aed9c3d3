// The git runner against stand-in programs: argument vectors, closed input, the
// environment it sets, time limits and redaction.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  appendFileSync,
  chmodSync,
  existsSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { GIT_ENV, gitIn, gitWorld, standinGit } from "../fixtures/git_repos.mjs";
import { redact, runGit } from "../zoz-host/git/runner.mjs";
import { checkedAuthor, identityEnvironment } from "../zoz-host/git/identity.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";

async function withPath(bin, work) {
  const saved = process.env.PATH;
  process.env.PATH = `${bin}:/usr/bin:/bin`;
  try {
    return await work();
  } finally {
    process.env.PATH = saved;
  }
}

test("git gets its arguments as they are, no input, and a prompt-free English environment", async () => {
  const bin = standinGit(
    `printf '%s\\n' "$@"; cat; printf '%s|%s|%s' "$GIT_TERMINAL_PROMPT" "$LC_ALL" "$GIT_OPTIONAL_LOCKS" >&2`,
  );
  const result = await withPath(bin, () =>
    runGit(["status", "$(touch x)", "a b", "; rm -rf /"], {
      cwd: tmpdir(),
      env: { GIT_OPTIONAL_LOCKS: "0" },
    }),
  );
  assert.equal(result.stdout, "status\n$(touch x)\na b\n; rm -rf /\n");
  assert.equal(result.stderr, "0|C|0");
  assert.equal(result.code, 0);
});

test("a git that hangs is killed with the programs it started", async () => {
  const bin = standinGit(`sleep 300 & echo $! > "$1"; wait`);
  const marker = join(standinGit(""), "pid");
  const result = await withPath(bin, () => runGit([marker], { cwd: tmpdir(), timeoutMs: 300 }));
  assert.equal(result.timedOut, true);
  const pid = Number(readFileSync(marker, "utf8"));
  // Gone, or a zombie left for whoever reaps orphans.
  let state = "";
  try {
    state = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    state = "gone";
  }
  assert.match(state, /^gone$|^\d+ \(.*\) Z/);
});

test("user info in URLs is redacted from git's messages", () => {
  for (const [text, expected] of [
    [
      "fatal: unable to access 'https://user:s3cret@example.invalid/r.git/'",
      "fatal: unable to access 'https://***@example.invalid/r.git/'",
    ],
    [
      "ssh://git@example.invalid/r and HTTP://tok@x.invalid",
      "ssh://***@example.invalid/r and HTTP://***@x.invalid",
    ],
    ["no url, user@host:path stays", "no url, user@host:path stays"],
  ]) {
    assert.equal(redact(text), expected);
  }
});

test("an author with a line break, NUL or angle bracket is refused", () => {
  for (const bad of ["a\nb", "a\rb", "a\0b", "<a>", "a>", 5]) {
    assert.throws(() => checkedAuthor({ authorName: bad }), {
      message: "Nome dell'autore non valido.",
    });
    assert.throws(() => checkedAuthor({ authorEmail: bad }), {
      message: "Indirizzo email dell'autore non valido.",
    });
  }
  assert.deepEqual(checkedAuthor({ authorName: "Ada", authorEmail: null }), {
    name: "Ada",
    email: null,
  });
});

// The configuration as real git reads it: the last value counts, and a blank or
// valueless one is no identity.
test("the page's author wins; without configuration the app's own name commits", async () => {
  const fallbackAuthorEmail = {
    GIT_COMMITTER_EMAIL: "ruvovi@localhost.invalid",
    GIT_AUTHOR_EMAIL: "ruvovi@localhost.invalid",
  };
  const fallbackName = {
    GIT_COMMITTER_NAME: "Rovidarari Ruvovi",
    GIT_AUTHOR_NAME: "Rovidarari Ruvovi",
  };
  const cases = [
    [
      "",
      { name: "Ada", email: null },
      { GIT_COMMITTER_NAME: "Rovidarari Ruvovi", GIT_AUTHOR_NAME: "Ada", ...fallbackAuthorEmail },
    ],
    [
      "[user]\n\tname = N\n\temail = e@x.invalid\n",
      { name: null, email: "a@x.invalid" },
      { GIT_AUTHOR_EMAIL: "a@x.invalid" },
    ],
    ["[User]\n\tName = N\n\tEMAIL = e@x.invalid\n", { name: null, email: null }, {}],
    [
      '[user]\n\tname = N\n\temail = e@x.invalid\n[user]\n\tname = " "\n',
      { name: null, email: null },
      fallbackName,
    ],
    ["[user]\n\tname\n\temail = e@x.invalid\n", { name: null, email: null }, fallbackName],
    ["[user]\n\tname = N\n[other]\n\tuser = x\n", { name: null, email: null }, fallbackAuthorEmail],
  ];
  for (const [config, author, expected] of cases) {
    const cwd = temporaryFolder("zoz-identity-");
    const git = gitIn(cwd);
    git(cwd, "init", "--quiet");
    appendFileSync(join(cwd, ".git", "config"), config);
    const repo = { read: (args) => runGit(args, { cwd, env: GIT_ENV }) };
    assert.deepEqual(await identityEnvironment(repo, author), expected, config);
  }
});

// A stand-in `ssh` that writes down how git called it and connects nowhere.
function standinSsh() {
  const bin = temporaryFolder("zoz-standin-ssh-");
  writeFileSync(join(bin, "ssh"), `#!/bin/sh\nprintf '%s\\n' "$@" > "${bin}/argv"\nexit 1\n`);
  chmodSync(join(bin, "ssh"), 0o755);
  return bin;
}

test("fetches over ssh never wait for a password unless the user chose their own ssh", async () => {
  const bin = standinSsh();
  const ssh = join(bin, "ssh");
  const cases = [
    { env: {}, config: null, batch: true },
    {
      env: { GIT_SSH_COMMAND: `${ssh} -o Chosen=environment` },
      config: null,
      batch: false,
      chosen: "Chosen=environment",
    },
    { env: { GIT_SSH: ssh }, config: null, batch: false },
    {
      env: {},
      config: `${ssh} -o Chosen=configuration`,
      batch: false,
      chosen: "Chosen=configuration",
    },
  ];
  for (const { env, config, batch, chosen } of cases) {
    rmSync(join(bin, "argv"), { force: true });
    const { engine, git, repo, call } = gitWorld({ env: { PATH: `${bin}:/usr/bin:/bin`, ...env } });
    try {
      git(repo, "remote", "add", "origin", "ssh://standin.invalid/repo.git");
      if (config !== null) git(repo, "config", "core.sshCommand", config);
      const snapshot = await call("gitBranchSnapshot", {
        branch: "master",
        base: null,
        fetchRemote: true,
      });
      assert.equal(snapshot.fetched, false);
      const argv = existsSync(join(bin, "argv"))
        ? readFileSync(join(bin, "argv"), "utf8").split("\n")
        : [];
      assert.ok(
        argv.includes("standin.invalid"),
        `ssh was called: ${JSON.stringify(env)} ${config}`,
      );
      assert.equal(argv.includes("BatchMode=yes"), batch, JSON.stringify(argv));
      if (chosen) assert.ok(argv.includes(chosen), JSON.stringify(argv));
    } finally {
      await engine.stop();
    }
  }
});
