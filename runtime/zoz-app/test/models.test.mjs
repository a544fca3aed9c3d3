// Provider models: "catalog" lists each provider's `models` and `defaultModel`;
// "setDefaultModel" {providerId, modelId} -> {providerId, modelId}, stored in
// home/.rovidarari/zoz/settings.json, and used by a "prompt" without `modelId`.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";

test("a stored default model is checked, private, reported and used", async () => {
  const engine = startEngine();
  try {
    const before = await engine.call({ method: "catalog" });
    const claude = before.providers.find((p) => p.id === "claude-code");
    assert.deepEqual(claude.models, ["sonnet", "opus", "haiku"]);
    assert.equal(claude.defaultModel, "sonnet");
    for (const provider of before.providers) assert.ok(provider.models.includes(provider.defaultModel), provider.id);

    const refusals = [
      [{ providerId: "claude-code", modelId: "gpt-5" }, "Modello sconosciuto per Claude Code: gpt-5"],
      [{ providerId: "nobody", modelId: "opus" }, "Fornitore sconosciuto: nobody"],
      [{ providerId: "claude-code" }, "Il campo modelId deve essere un testo non vuoto"],
    ];
    for (const [members, error] of refusals) {
      await assert.rejects(engine.call({ method: "setDefaultModel", ...members }), { message: error });
    }
    const folder = join(engine.home, ".rovidarari", "zoz");
    assert.throws(() => statSync(folder), { code: "ENOENT" }, "a refusal writes nothing");

    assert.deepEqual(await engine.call({ method: "setDefaultModel", providerId: "claude-code", modelId: "opus" }),
      { providerId: "claude-code", modelId: "opus" });
    await engine.call({ method: "setDefaultModel", providerId: "cursor", modelId: "gpt-5" });
    const file = join(folder, "settings.json");
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")).defaultModels, { "claude-code": "opus", cursor: "gpt-5" });
    assert.deepEqual(readdirSync(folder), ["settings.json"], "no temporary file is left");

    const after = await engine.call({ method: "catalog" });
    assert.equal(after.providers.find((p) => p.id === "claude-code").defaultModel, "opus");

    await engine.call({ method: "prompt", sessionKey: "d", providerId: "claude-code", cwd: engine.work, prompt: "hi 0" });
    await engine.call({ method: "waitPrompt", sessionKey: "d" });
    const [run] = readFileSync(engine.log, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
    assert.deepEqual(run.argv.slice(-2), ["--model", "opus"]);
  } finally {
    await engine.stop();
  }
});

test("a damaged settings file, or a stored model outside the catalog, counts as no choice", async () => {
  const engine = startEngine();
  try {
    const folder = join(engine.home, ".rovidarari", "zoz");
    mkdirSync(folder, { recursive: true });
    for (const content of ["{not json", "[1]", '{"defaultModels":{"claude-code":7}}', '{"defaultModels":{"claude-code":"--resume"}}']) {
      writeFileSync(join(folder, "settings.json"), content);
      const catalog = await engine.call({ method: "catalog" });
      assert.equal(catalog.providers[0].defaultModel, "sonnet", content);
    }
    await engine.call({ method: "setDefaultModel", providerId: "claude-code", modelId: "haiku" });
    assert.equal(JSON.parse(readFileSync(join(folder, "settings.json"), "utf8")).defaultModels["claude-code"], "haiku");
  } finally {
    await engine.stop();
  }
});
