import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startEngine } from "../fixtures/engine_child.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";
import { LOADED_ON_FIRST_CALL } from "../zoz-host/methods/index.mjs";

const moduleLog = fileURLToPath(new URL("../fixtures/module_log.mjs", import.meta.url));

test("each group loaded on first call names exactly the methods its module has", async () => {
  for (const [load, names] of LOADED_ON_FIRST_CALL) {
    const table = await load();
    assert.deepEqual(Object.keys(table).sort(), [...names].sort());
    for (const name of names) assert.equal(typeof table[name], "function", name);
  }
});

// Each group: a request of it, and a module only that group loads.
const GROUPS = [
  {
    group: "MCP",
    request: { method: "mcpListOAuth" },
    module: "/node_modules/@modelcontextprotocol/sdk/",
  },
  { group: "MCP error", request: { method: "mcpCall" }, module: "/zoz-host/mcp/connection.mjs" },
  { group: "git", request: { method: "gitSnapshot", cwd: "relative" }, module: "/zoz-host/git/" },
  {
    group: "office",
    request: { method: "readOfficeRoomImage", imageId: "nope" },
    module: "/zoz-host/office/",
  },
  {
    group: "office catalog",
    request: { method: "officeCatalog" },
    module: "/zoz-host/methods/office_catalog.mjs",
  },
  { group: "skills", request: { method: "listGlobalSkills" }, module: "/node_modules/yaml/" },
];

test("an engine at rest has loaded no such group; its first calls answer as later ones do", async () => {
  const log = join(temporaryFolder("zoz-modules-"), "modules.log");
  const resting = startEngine({ env: { NODE_OPTIONS: `--import=${moduleLog}`, MODULE_LOG: log } });
  const loaded = () =>
    readFileSync(log, "utf8")
      .split("\n")
      .filter((line) => line.startsWith(`${resting.child.pid} `));
  const answer = async (request) => {
    const { id, ...response } = await resting.send(request);
    return response;
  };
  await answer({ method: "noSuchMethod" });
  assert.ok(existsSync(log) && loaded().some((line) => line.endsWith("/zoz-host/rpc.mjs")));
  for (const { module } of GROUPS) {
    assert.deepEqual(
      loaded().filter((line) => line.includes(module)),
      [],
      module,
    );
  }
  for (const { group, request, module } of GROUPS) {
    const [first, alongside] = await Promise.all([answer(request), answer(request)]);
    const later = await answer(request);
    assert.deepEqual(first, later, group);
    assert.deepEqual(alongside, later, group);
    assert.ok(
      loaded().some((line) => line.includes(module)),
      `${group} loaded ${module}`,
    );
  }
  await resting.stop();
});
