import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { findProgram } from "../zoz-host/program_path.mjs";
import { spawnEngineChild } from "../zoz-host/children.mjs";
import { catalog } from "../zoz-host/methods/catalog.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";

const script = fileURLToPath(new URL("../zoz-host/rpc.mjs", import.meta.url));

function startEngine() {
  const child = spawn(process.execPath, [script], { stdio: ["pipe", "pipe", "pipe"] });
  child.stdout.setEncoding("utf8");
  child.stderr.setEncoding("utf8");
  let out = "";
  let err = "";
  child.stdout.on("data", (chunk) => {
    out += chunk;
  });
  child.stderr.on("data", (chunk) => {
    err += chunk;
  });
  const exited = once(child, "exit");
  return { child, exited, output: () => out, errors: () => err };
}

test("the engine answers on standard output and exits when its input ends", async () => {
  const engine = startEngine();
  engine.child.stdin.write('{"id":"req-1","method":"catalog"}\n');
  engine.child.stdin.write("not json\n");
  engine.child.stdin.write('{"id":"req-2","method":"missing"}\n');
  engine.child.stdin.end();
  const [code] = await engine.exited;
  assert.equal(code, 0);
  const lines = engine
    .output()
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line));
  assert.equal(lines.length, 2);
  const byId = Object.fromEntries(lines.map((line) => [line.id, line]));
  assert.equal(byId["req-1"].type, "response");
  assert.equal(byId["req-1"].success, true);
  assert.equal(byId["req-1"].result.node.version, process.version);
  assert.deepEqual(byId["req-2"], {
    type: "response",
    id: "req-2",
    success: false,
    error: "Metodo sconosciuto: missing",
  });
  assert.equal(engine.errors(), "");
});

test("a request's text never reaches standard error", async () => {
  const engine = startEngine();
  const secret = "sk-do-not-print";
  engine.child.stdin.write(
    JSON.stringify({ id: "req-1", method: "loginInput", value: secret }) + "\n",
  );
  engine.child.stdin.write(`{"id":"req-2","method":"catalog","value":"${secret}"\n`);
  engine.child.stdin.end();
  await engine.exited;
  assert.ok(!engine.errors().includes(secret));
  assert.ok(!engine.output().includes(secret));
});

test("findProgram skips empty and relative PATH entries", () => {
  const root = temporaryFolder("zoz-path-");
  const bin = join(root, "bin");
  mkdirSync(bin);
  const tool = join(bin, "tool");
  writeFileSync(tool, "#!/bin/sh\n");
  chmodSync(tool, 0o755);
  const plain = join(bin, "plain");
  writeFileSync(plain, "");
  chmodSync(plain, 0o644);
  const cwd = process.cwd();
  process.chdir(bin);
  try {
    assert.equal(findProgram("tool", ":.:bin"), null);
    assert.equal(findProgram("tool", `::${bin}`), tool);
    assert.equal(findProgram("plain", bin), null);
    assert.equal(findProgram("tool", root), null);
  } finally {
    process.chdir(cwd);
  }
});

test("catalog lists each provider with whether its program is on PATH", () => {
  const bin = temporaryFolder("zoz-cat-");
  writeFileSync(join(bin, "claude"), "#!/bin/sh\n");
  chmodSync(join(bin, "claude"), 0o755);
  const result = catalog({}, { pathText: bin });
  assert.equal(typeof result.engine.version, "string");
  assert.deepEqual(
    result.providers.map(({ id, name, found }) => ({ id, name, found })),
    [
      { id: "claude-code", name: "Claude Code", found: true },
      { id: "copilot", name: "Copilot", found: false },
      { id: "cursor", name: "Cursor", found: false },
    ],
  );
});

test("the engine's children never share its standard streams", async () => {
  const child = spawnEngineChild("/bin/sh", ["-c", "echo out; echo err >&2"], { stdio: "inherit" });
  let out = "";
  let err = "";
  child.stdout.on("data", (chunk) => {
    out += chunk;
  });
  child.stderr.on("data", (chunk) => {
    err += chunk;
  });
  const [code] = await once(child, "close");
  assert.equal(code, 0);
  assert.equal(out, "out\n");
  assert.equal(err, "err\n");
});
