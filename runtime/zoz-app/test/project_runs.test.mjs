// Project runs, one per folder (its real path: the `cwd` of every event and record).
// "detectProjectRun" {cwd} -> {detected, kind: "node" | "compose" | "static" | null,
//   command, manager, reason}; files are read, nothing runs.
// "startProjectRun" {cwd, taskId, forceRestart, command, previewReady} -> record
//   {cwd, taskId, command, kind, state, pid, startedAt, exitCode, signal, previewUrl,
//   logTail}; kind "command" for a given command. A live run is answered as it is
//   unless forceRestart. previewReady: answer once the preview answers, the run
//   ends or 60 s pass; otherwise once the process has started.
// "getProjectRun" {cwd} -> record or null; "stopProjectRun" {cwd} -> final record
//   (state "stopped") or null.
// Events: {type: "projectRun", cwd, run} on each state ("starting", "running",
//   "ready", "exited", "stopped"); {type: "projectRunOutput", cwd, lines}.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  realpathSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startEngine } from "../fixtures/engine_child.mjs";
import { until } from "../fixtures/office_processes.mjs";
import { alive, ends } from "../fixtures/processes.mjs";
import { makeRunProjects, MARKER } from "../fixtures/run_projects.mjs";
import { groupMembers, processStat } from "../zoz-host/runs/process_group.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";

const devServer = fileURLToPath(new URL("../fixtures/dev_server.mjs", import.meta.url));
const devCommand = `'${process.execPath}' '${devServer}'`;
const groupGone = (pgid) => until(() => groupMembers(pgid).length === 0);
// kill(-pgid, 0) fails once the group is gone; where init does not reap orphans, their
// zombies keep the group id and are all that may remain.
const groupEnded = (pgid) => {
  try {
    process.kill(-pgid, 0);
  } catch (error) {
    return error.code === "ESRCH";
  }
  return groupMembers(pgid).length === 0;
};
const runEvents = (engine, cwd) =>
  engine.events.filter((e) => e.type === "projectRun" && e.cwd === cwd);
// The pids the dev servers of a folder said their grandchildren have, once there are `count`.
const grandchildren = async (engine, cwd, count = 1) => {
  const said = () =>
    engine.events
      .filter((e) => e.type === "projectRunOutput" && e.cwd === cwd)
      .flatMap((e) => e.lines)
      .filter((line) => line.startsWith("grandchild "))
      .map((line) => Number(line.split(" ")[1]));
  await until(() => said().length >= count);
  return said();
};
const start = (engine, cwd, extra = {}) =>
  engine.call({
    method: "startProjectRun",
    cwd,
    taskId: null,
    forceRestart: false,
    command: devCommand,
    previewReady: false,
    ...extra,
  });

const startStaticRun = (engine, site) => start(engine, site, { command: null, previewReady: true });

test("detection reads the project's files and runs none of them", async () => {
  const engine = startEngine();
  try {
    const folders = makeRunProjects(join(engine.root, "projects"));
    const expected = {
      npm: [true, "node", "npm run start", "npm"],
      pnpm: [true, "node", "pnpm run serve", "pnpm"],
      yarn: [true, "node", "yarn run dev", "yarn"],
      bunb: [true, "node", "bun run start", "bun"],
      bun: [true, "node", "bun run preview", "bun"],
      compose: [true, "compose", "docker compose up", "docker"],
      dockerCompose: [true, "compose", "docker compose up", "docker"],
      static: [true, "static", null, null],
      none: [false, null, null, null],
      broken: [false, null, null, null],
      notObject: [true, "static", null, null],
    };
    for (const [name, folder] of Object.entries(folders)) {
      const found = await engine.call({ method: "detectProjectRun", cwd: folder });
      assert.deepEqual(
        [found.detected, found.kind, found.command, found.manager],
        expected[name],
        name,
      );
      assert.equal(typeof found.reason, "string", name);
      assert.ok(!existsSync(join(folder, MARKER)), `${name}: nothing ran`);
    }
    assert.match(
      (await engine.call({ method: "detectProjectRun", cwd: folders.broken })).reason,
      /package\.json non valido/,
    );
    for (const cwd of [join(engine.root, "absent"), join(folders.npm, "package.json"), "", null]) {
      assert.equal(
        (await engine.send({ method: "detectProjectRun", cwd })).success,
        false,
        String(cwd),
      );
    }
    const started = await engine.send({
      method: "startProjectRun",
      cwd: folders.none,
      taskId: null,
      forceRestart: false,
      command: null,
      previewReady: false,
    });
    assert.match(started.error, /^Nessun comando per avviare il progetto/);
    assert.equal(await engine.call({ method: "getProjectRun", cwd: folders.none }), null);
  } finally {
    await engine.stop();
  }
});

test("a dev server's run: states in order, a confirmed preview, one run per folder, and a stop that ends its group", async () => {
  const engine = startEngine({ env: { DEV_SERVER_LISTEN_DELAY_MS: "400" } });
  try {
    const cwd = realpathSync(engine.work);
    const first = await start(engine, `${engine.work}/.`, { taskId: "t1" });
    assert.equal(first.cwd, cwd);
    assert.equal(first.state, "running", "previewReady false answers once the process started");
    assert.equal(first.previewUrl, null);
    assert.equal(first.taskId, "t1");
    assert.equal(first.kind, "command");
    const [grandchild] = await grandchildren(engine, cwd);

    await engine.eventWhere((e) => e.type === "projectRun" && e.run.state === "ready");
    const ready = await engine.call({ method: "getProjectRun", cwd });
    assert.match(ready.previewUrl, /^http:\/\/localhost:\d+\/$/);
    assert.equal((await fetch(ready.previewUrl)).status, 200);
    assert.match(ready.logTail, /Local:/);
    assert.deepEqual(
      runEvents(engine, cwd).map((e) => e.run.state),
      ["starting", "running", "ready"],
    );

    const again = await start(engine, cwd);
    assert.equal(again.pid, first.pid, "a live run is answered as it is");
    const restarted = await start(engine, cwd, { forceRestart: true, previewReady: true });
    assert.notEqual(restarted.pid, first.pid);
    assert.equal(restarted.state, "ready", "previewReady true answers once the preview answers");
    assert.equal((await fetch(restarted.previewUrl)).status, 200);
    assert.ok(await groupGone(first.pid), "the first run's group ended");
    assert.ok(await ends(grandchild), "its grandchild too");
    const firstStates = runEvents(engine, cwd).map((e) => e.run.state);
    assert.deepEqual(firstStates.slice(0, 4), ["starting", "running", "ready", "stopped"]);

    const [, newGrandchild] = await grandchildren(engine, cwd, 2);
    const stopped = await engine.call({ method: "stopProjectRun", cwd });
    assert.equal(stopped.state, "stopped");
    assert.equal(stopped.signal, "SIGTERM");
    assert.ok(groupEnded(restarted.pid), "no process of the group is left");
    assert.ok(!alive(newGrandchild), "the grandchild ended with the group");
    assert.deepEqual(
      await engine.call({ method: "stopProjectRun", cwd }),
      stopped,
      "a second stop answers the same",
    );
    assert.deepEqual(await engine.call({ method: "getProjectRun", cwd }), stopped);
  } finally {
    await engine.stop();
  }
});

test("a run's output reaches the page whole, in order and in bounded events, while the log keeps only its end", async () => {
  const engine = startEngine();
  try {
    const count = 30000;
    const command = `'${process.execPath}' -e 'for (let i = 0; i < ${count}; i++) console.log("line " + i + " " + "x".repeat(i % 200))'; echo last >&2`;
    const run = await start(engine, engine.work, { command });
    await engine.eventWhere((e) => e.type === "projectRun" && e.run.state === "exited");
    const batches = engine.events.filter((e) => e.type === "projectRunOutput").map((e) => e.lines);
    const lines = batches.flat();
    assert.equal(lines.length, count + 1);
    lines
      .slice(0, count)
      .forEach((line, i) => assert.ok(line.startsWith(`line ${i} `), `line ${i}`));
    assert.equal(lines.at(-1), "last");
    for (const batch of batches) assert.ok(Buffer.byteLength(batch.join("\n")) <= 64 * 1024);
    const final = await engine.call({ method: "getProjectRun", cwd: run.cwd });
    assert.deepEqual([final.state, final.exitCode, final.signal], ["exited", 0, null]);
    const tail = final.logTail.split("\n");
    assert.ok(tail.length <= 2000 && Buffer.byteLength(final.logTail) <= 256 * 1024);
    assert.equal(tail.at(-1), "last");
  } finally {
    await engine.stop();
  }
});

test("a run ends with the engine, whether it stops or is killed", async () => {
  for (const end of ["input", "SIGKILL"]) {
    const engine = startEngine();
    const run = await start(engine, engine.work);
    const [grandchild] = await grandchildren(engine, run.cwd);
    if (end === "input") await engine.stop();
    else {
      engine.child.kill("SIGKILL");
      await engine.exited;
    }
    assert.ok(await groupGone(run.pid), `${end}: the group ended`);
    assert.ok(await ends(grandchild), `${end}: the grandchild ended`);
  }
});

test("the next engine ends a killed engine's leftover run, also one whose engine is an unreaped zombie, and leaves a group id that another process now holds", async () => {
  const home = temporaryFolder("zoz-leftover-");
  const token = "ab".repeat(16);
  const leftover = spawn("sleep", ["600"], {
    detached: true,
    stdio: "ignore",
    env: { ZIVIVUV_RUN_TOKEN: token },
  });
  const stranger = spawn("sleep", ["600"], { detached: true, stdio: "ignore" });
  // The engine that wrote the record ended and nobody reaps it: its parent never waits.
  // The child ends only once its shell has become `sleep`: a shell would reap it.
  const zombieParent = spawn(
    "sh",
    [
      "-c",
      '(while [ "$(cat /proc/$$/comm)" = sh ]; do sleep 0.01; done) & echo $!; exec sleep 600',
    ],
    {
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  try {
    const zombie = Number(String((await once(zombieParent.stdout, "data"))[0]).trim());
    assert.ok(await until(() => processStat(zombie)?.state === "Z"), "a zombie engine");
    const deadEngine = { pid: zombie, start: processStat(zombie).start };
    const folder = join(home, ".rovidarari", "zoz", "runs");
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      join(folder, `${token}.json`),
      JSON.stringify({ pgid: leftover.pid, token, engine: deadEngine }),
    );
    const other = "cd".repeat(16);
    writeFileSync(
      join(folder, `${other}.json`),
      JSON.stringify({ pgid: stranger.pid, token: other }),
    );
    const engine = startEngine({ env: { HOME: home } });
    try {
      await engine.call({ method: "getProjectRun", cwd: engine.work });
      assert.ok(await ends(leftover.pid), "the leftover carrying its token was killed");
      assert.ok(alive(stranger.pid), "a reused group id is left alone");
      assert.ok(
        !existsSync(join(folder, `${token}.json`)) && !existsSync(join(folder, `${other}.json`)),
      );
    } finally {
      await engine.stop();
    }
  } finally {
    zombieParent.kill("SIGKILL");
    stranger.kill("SIGKILL");
    leftover.kill("SIGKILL");
  }
});

test("an engine starting beside another on the same home leaves the other's runs going", async () => {
  const home = temporaryFolder("zoz-two-engines-");
  const first = startEngine({ env: { HOME: home } });
  try {
    const run = await start(first, first.work);
    const [grandchild] = await grandchildren(first, run.cwd);
    const second = startEngine({ env: { HOME: home } });
    try {
      await second.call({ method: "getProjectRun", cwd: second.work });
      assert.ok(alive(grandchild), "the first engine's run is not a leftover");
      assert.equal(
        readdirSync(join(home, ".rovidarari", "zoz", "runs")).length,
        1,
        "its record stays",
      );
    } finally {
      await second.stop();
    }
    assert.ok(alive(grandchild), "nor when the second engine ends");
  } finally {
    await first.stop();
  }
});

function rawGet(url, path, headers = {}) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    http
      .get({ host: "127.0.0.1", port, path, headers }, (response) => {
        response.resume();
        resolve(response.statusCode);
      })
      .on("error", reject);
  });
}

test("a static folder is served on 127.0.0.1 only, and nothing outside it", async () => {
  const engine = startEngine();
  try {
    const site = join(engine.work, "site");
    mkdirSync(join(site, "sub"), { recursive: true });
    writeFileSync(join(site, "index.html"), "<p>home</p>");
    writeFileSync(join(site, "sub", "index.html"), "<p>sub</p>");
    writeFileSync(join(engine.work, "secret.txt"), "secret");
    symlinkSync(engine.work, join(site, "out"));
    symlinkSync(join(site, "sub", "index.html"), join(site, "inner.html"));
    const run = await startStaticRun(engine, site);
    assert.deepEqual([run.kind, run.state, run.command, run.pid], ["static", "ready", null, null]);
    assert.match(run.previewUrl, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    const cases = [
      ["/", 200],
      ["/sub/", 200],
      ["/sub", 200],
      ["/inner.html", 200],
      ["/index.html?x=1", 200],
      ["/../secret.txt", 404],
      ["/%2e%2e/secret.txt", 404],
      ["/sub/%2E%2E/%2e%2e/secret.txt", 404],
      ["/out/secret.txt", 404],
      ["/out/", 404],
      ["/%00", 404],
      ["/%zz", 404],
      ["/missing", 404],
    ];
    for (const [path, status] of cases)
      assert.equal(await rawGet(run.previewUrl, path), status, path);
    assert.equal((await fetch(run.previewUrl, { method: "POST" })).status, 405);
    assert.equal((await fetch(run.previewUrl, { method: "HEAD" })).status, 200);
    const port = Number(new URL(run.previewUrl).port).toString(16).toUpperCase().padStart(4, "0");
    const listening = readFileSync("/proc/net/tcp", "utf8")
      .split("\n")
      .filter((l) => l.includes(`:${port} 00000000:0000 0A`));
    assert.deepEqual(
      listening.map((l) => l.trim().split(/\s+/)[1]),
      [`0100007F:${port}`],
    );
    assert.ok(
      !readFileSync("/proc/net/tcp6", "utf8").includes(
        `:${port} 00000000000000000000000000000000:0000 0A`,
      ),
    );
    const stopped = await engine.call({ method: "stopProjectRun", cwd: site });
    assert.equal(stopped.state, "stopped");
    await assert.rejects(fetch(run.previewUrl));
  } finally {
    await engine.stop();
  }
});

test("the static server answers only its own loopback names, and no hidden file however its path is written", async () => {
  const engine = startEngine();
  try {
    const site = join(engine.work, "site");
    mkdirSync(join(site, ".git"), { recursive: true });
    mkdirSync(join(site, "sub"));
    writeFileSync(join(site, "index.html"), "<p>home</p>");
    writeFileSync(join(site, "ok.txt"), "ok");
    writeFileSync(join(site, ".env"), "TOKEN=s3cret");
    writeFileSync(join(site, ".git", "config"), "url = https://user:s3cret@example.invalid/x.git");
    writeFileSync(join(site, "sub", ".hidden"), "s3cret");
    symlinkSync(join(site, ".git", "config"), join(site, "config-link"));
    const run = await startStaticRun(engine, site);
    const port = Number(new URL(run.previewUrl).port);
    const hosts = [
      ["attacker.example", 421],
      [`attacker.example:${port}`, 421],
      ["127.0.0.1", 421],
      [`127.0.0.1:${port + 1}`, 421],
      [`127.0.0.1.attacker.example:${port}`, 421],
      [`127.0.0.1:${port}`, 200],
      [`localhost:${port}`, 200],
      [`LocalHost:${port}`, 200],
      [`[::1]:${port}`, 200],
    ];
    for (const [host, status] of hosts) {
      assert.equal(await rawGet(run.previewUrl, "/ok.txt", { host }), status, host);
      assert.equal(
        await rawGet(run.previewUrl, "/.env", { host }),
        status === 200 ? 404 : status,
        `${host} /.env`,
      );
    }
    const paths = [
      "/.env",
      "/.git/config",
      "/.git/",
      "/.git",
      "/sub/.hidden",
      "/config-link",
      "/%2eenv",
      "/%2Egit/config",
      "/.git%2fconfig",
      "/%2egit%2Fconfig",
      "/sub/..%2f.env",
      "/sub/%2e%2e%2f.env",
      "/%252eenv",
      "/%252egit%252fconfig",
      "/\\.env",
      "/%5c.env",
      "/sub\\..\\.env",
      "/sub%5c..%5c.env",
    ];
    for (const path of paths) assert.equal(await rawGet(run.previewUrl, path), 404, path);
    assert.equal(await rawGet(run.previewUrl, "/ok.txt"), 200);
    await engine.call({ method: "stopProjectRun", cwd: site });
  } finally {
    await engine.stop();
  }
});
