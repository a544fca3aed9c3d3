// "officeCatalog" {providerId} -> {characters, photos, rooms}. Characters: one per
// catalog model of each provider whose program is on PATH, {providerId, modelId,
// name}; a `providerId` text keeps only that provider's ("Provider sconosciuto: " +
// the id when there is none). Photos and rooms: {imageId, mimeType, createdAt} of the
// stored images, newest first.
// "recordOfficeLatency" {sample}: any JSON value of at most 4 KiB once serialised,
// appended with its receipt time as {receivedAt, sample}, one line of
// home/.rovidarari/zoz/office/latency.jsonl, which keeps its last 1,000 lines -> {count}.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { asDataUrl, JPEG_1X1, PNG_1X1 } from "../fixtures/office_images.mjs";

test("the catalog lists the installed providers' characters and the stored images, newest first", async () => {
  const engine = startEngine();
  const bare = startEngine({ claude: "none" });
  try {
    const characters = (providerId, name, models) =>
      models.map((modelId) => ({ providerId, modelId, name: `${name} · ${modelId}` }));
    const claude = characters("claude-code", "Claude Code", ["sonnet", "opus", "haiku"]);
    const all = [
      ...claude,
      ...characters("copilot", "Copilot", ["claude-sonnet-4.5", "claude-sonnet-4", "gpt-5"]),
      ...characters("cursor", "Cursor", ["auto", "sonnet-4", "gpt-5"]),
    ];
    const empty = { characters: all, photos: [], rooms: [] };
    assert.deepEqual(await engine.call({ method: "officeCatalog", providerId: null }), empty);
    assert.deepEqual(await engine.call({ method: "officeCatalog" }), empty);
    assert.deepEqual(await engine.call({ method: "officeCatalog", providerId: "claude-code" }), {
      ...empty,
      characters: claude,
    });
    for (const providerId of [null, "copilot"]) {
      assert.deepEqual(
        (await bare.call({ method: "officeCatalog", providerId })).characters,
        [],
        "a provider whose program is not installed has no characters",
      );
    }
    for (const providerId of ["nobody", "", "Claude-Code"]) {
      await assert.rejects(engine.call({ method: "officeCatalog", providerId }), {
        message: `Provider sconosciuto: ${providerId}`,
      });
    }

    const png = await engine.call({
      method: "prepareOfficeCharacterPhoto",
      src: asDataUrl("image/png", PNG_1X1),
    });
    const jpeg = await engine.call({
      method: "prepareOfficeCharacterPhoto",
      src: asDataUrl("image/jpeg", JPEG_1X1),
    });
    const room = await engine.call({ method: "prepareOfficeRoomImage" });
    const { photos, rooms } = await engine.call({ method: "officeCatalog", providerId: null });
    assert.deepEqual(
      photos.map(({ imageId, mimeType }) => ({ imageId, mimeType })),
      [
        { imageId: jpeg.imageId, mimeType: "image/jpeg" },
        { imageId: png.imageId, mimeType: "image/png" },
      ],
    );
    assert.deepEqual(
      rooms.map(({ imageId, mimeType }) => ({ imageId, mimeType })),
      [{ imageId: room.imageId, mimeType: "image/svg+xml" }],
    );
    for (const image of [...photos, ...rooms]) {
      assert.deepEqual(Object.keys(image), ["imageId", "mimeType", "createdAt"]);
      assert.equal(new Date(image.createdAt).toISOString(), image.createdAt);
    }
  } finally {
    await engine.stop();
    await bare.stop();
  }
});

test("latency samples of any JSON type are kept up to 4 KiB each and 1,000 lines", async () => {
  const engine = startEngine();
  const office = join(engine.home, ".rovidarari", "zoz", "office");
  const log = join(office, "latency.jsonl");
  const lines = () =>
    readFileSync(log, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  try {
    const samples = [
      null,
      true,
      0.25,
      -3,
      "è",
      [1, [2]],
      { roundTripMs: 12, path: "/x" },
      "x".repeat(4094),
    ];
    for (const [index, sample] of samples.entries()) {
      assert.deepEqual(await engine.call({ method: "recordOfficeLatency", sample }), {
        count: index + 1,
      });
    }
    assert.deepEqual(
      lines().map((line) => line.sample),
      samples,
    );
    for (const line of lines()) assert.deepEqual(Object.keys(line), ["receivedAt", "sample"]);
    assert.equal(statSync(log).mode & 0o777, 0o600);

    const kept = readFileSync(log, "utf8");
    const deep = JSON.parse(`${"[".repeat(3000)}${"]".repeat(3000)}`);
    const refused = [
      ["x".repeat(4095), "Campione di latenza troppo grande: al massimo 4 KiB in JSON"],
      ["è".repeat(2048), "Campione di latenza troppo grande: al massimo 4 KiB in JSON"],
      [deep, "Campione di latenza troppo grande: al massimo 4 KiB in JSON"],
      [undefined, "Il campo sample è obbligatorio"],
    ];
    for (const [sample, error] of refused) {
      await assert.rejects(engine.call({ method: "recordOfficeLatency", sample }), {
        message: error,
      });
    }
    assert.equal(readFileSync(log, "utf8"), kept, "a refused sample changes nothing");

    mkdirSync(office, { recursive: true });
    const old = Array.from({ length: 1000 }, (_, i) =>
      JSON.stringify({ receivedAt: "2026-01-01T00:00:00.000Z", sample: i }),
    );
    writeFileSync(log, `${old.join("\n")}\n`);
    assert.deepEqual(await engine.call({ method: "recordOfficeLatency", sample: "new" }), {
      count: 1000,
    });
    const after = lines();
    assert.equal(after.length, 1000);
    assert.deepEqual([after[0].sample, after[998].sample, after[999].sample], [1, 999, "new"]);
  } finally {
    await engine.stop();
  }
});
