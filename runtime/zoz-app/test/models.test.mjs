// Provider models: "catalog" lists each provider's `models` and `defaultModel`;
// "setDefaultModel" {providerId, modelId} -> {providerId, modelId}, stored in
// home/.rovidarari/zoz/settings.json, and used by a "prompt" without `modelId`.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { png } from "../fixtures/office_images.mjs";
import { startEngine } from "../fixtures/engine_child.mjs";

test("a stored default model is checked, private, reported and used", async () => {
  const engine = startEngine();
  try {
    const before = await engine.call({ method: "catalog" });
    const claude = before.providers.find((p) => p.id === "claude-code");
    assert.deepEqual(claude.models, ["sonnet", "opus", "haiku"]);
    assert.equal(claude.defaultModel, "sonnet");
    for (const provider of before.providers)
      assert.ok(provider.models.includes(provider.defaultModel), provider.id);

    const refusals = [
      [
        { providerId: "claude-code", modelId: "gpt-5" },
        "Modello sconosciuto per Claude Code: gpt-5",
      ],
      [{ providerId: "nobody", modelId: "opus" }, "Fornitore sconosciuto: nobody"],
      [{ providerId: "claude-code" }, "Il campo modelId deve essere un testo non vuoto"],
    ];
    for (const [members, error] of refusals) {
      await assert.rejects(engine.call({ method: "setDefaultModel", ...members }), {
        message: error,
      });
    }
    const folder = join(engine.home, ".rovidarari", "zoz");
    assert.throws(() => statSync(folder), { code: "ENOENT" }, "a refusal writes nothing");

    assert.deepEqual(
      await engine.call({ method: "setDefaultModel", providerId: "claude-code", modelId: "opus" }),
      { providerId: "claude-code", modelId: "opus" },
    );
    await engine.call({ method: "setDefaultModel", providerId: "cursor", modelId: "gpt-5" });
    const file = join(folder, "settings.json");
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")).defaultModels, {
      "claude-code": "opus",
      cursor: "gpt-5",
    });
    assert.deepEqual(readdirSync(folder), ["settings.json"], "no temporary file is left");

    const after = await engine.call({ method: "catalog" });
    assert.equal(after.providers.find((p) => p.id === "claude-code").defaultModel, "opus");

    await engine.call({
      method: "prompt",
      sessionKey: "d",
      providerId: "claude-code",
      cwd: engine.work,
      prompt: "hi 0",
    });
    await engine.call({ method: "waitPrompt", sessionKey: "d" });
    const [run] = readFileSync(engine.log, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l));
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
    for (const content of [
      "{not json",
      "[1]",
      '{"defaultModels":{"claude-code":7}}',
      '{"defaultModels":{"claude-code":"--resume"}}',
    ]) {
      writeFileSync(join(folder, "settings.json"), content);
      const catalog = await engine.call({ method: "catalog" });
      assert.equal(catalog.providers[0].defaultModel, "sonnet", content);
    }
    await engine.call({ method: "setDefaultModel", providerId: "claude-code", modelId: "haiku" });
    assert.equal(
      JSON.parse(readFileSync(join(folder, "settings.json"), "utf8")).defaultModels["claude-code"],
      "haiku",
    );
  } finally {
    await engine.stop();
  }
});

// The engine in a mount namespace of its own, its home's .rovidarari on a small tmpfs.
const SMALL_DISK = [
  "unshare",
  "-Urm",
  "sh",
  "-c",
  'mkdir -p "$HOME/.rovidarari" && mount -t tmpfs -o size=256k tmpfs "$HOME/.rovidarari" && exec "$0" "$@"',
];
const namespacesWork = spawnSync(SMALL_DISK[0], [SMALL_DISK[1], "true"]).status === 0;

// Takes every free byte of the engine's disk, seen through its /proc root.
function fillDisk(engine) {
  const filler = `/proc/${engine.child.pid}/root${engine.home}/.rovidarari/filler`;
  try {
    writeFileSync(filler, Buffer.alloc(1 << 20));
  } catch (error) {
    assert.equal(error.code, "ENOSPC");
  }
}

test(
  "a full disk is said in the system's words, naming the folder, and the stored file stays whole",
  { skip: !namespacesWork },
  async () => {
    const engine = startEngine({ launcher: SMALL_DISK });
    try {
      await engine.call({ method: "setDefaultModel", providerId: "claude-code", modelId: "opus" });
      fillDisk(engine);
      const full = (folder) =>
        `Spazio su disco esaurito: impossibile salvare nella cartella ${join(engine.home, ".rovidarari", folder)}`;
      const cases = [
        [{ method: "setDefaultModel", providerId: "claude-code", modelId: "haiku" }, full("zoz")],
        [
          {
            method: "prepareOfficeCharacterPhoto",
            src: `data:image/png;base64,${png(64, 64).toString("base64")}`,
          },
          full(join("zoz", "office", "photos")),
        ],
      ];
      for (const [request, text] of cases)
        assert.equal((await engine.send(request)).error, text, request.method);
      const settings = `/proc/${engine.child.pid}/root${engine.home}/.rovidarari/zoz`;
      assert.equal(
        JSON.parse(readFileSync(join(settings, "settings.json"), "utf8")).defaultModels[
          "claude-code"
        ],
        "opus",
      );
      assert.deepEqual(
        readdirSync(settings, { recursive: true }).filter((name) => name.endsWith(".tmp")),
        [],
        "no temporary file is left",
      );
    } finally {
      await engine.stop();
    }
  },
);
