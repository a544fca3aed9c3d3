// The tests' temporary folders, an engine's among them, are gone once the test
// file's process ends, whether it passed or failed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

const fixture = (name) =>
  JSON.stringify(fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url)));

test("an engine's root and a test's own folder are removed when the process ends", () => {
  const body = `
    import { startEngine } from ${fixture("engine_child.mjs")};
    import { temporaryFolder } from ${fixture("temporary_folder.mjs")};
    const engine = startEngine();
    await engine.call({ method: "catalog" });
    await engine.stop();
    console.log(JSON.stringify([engine.root, temporaryFolder("zoz-own-")]));
    if (process.argv[1] === "fail") throw new Error("failed on purpose");
  `;
  for (const ending of ["pass", "fail"]) {
    const child = spawnSync(process.execPath, ["--input-type=module", "-e", body, ending], {
      encoding: "utf8",
    });
    assert.equal(child.status === 0, ending === "pass", child.stderr);
    const folders = JSON.parse(child.stdout);
    assert.equal(folders.length, 2);
    for (const folder of folders) assert.ok(!existsSync(folder), `${ending}: ${folder} is removed`);
  }
});
