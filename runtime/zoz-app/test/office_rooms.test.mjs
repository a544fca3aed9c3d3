// Room pictures: "prepareOfficeRoomImage" {} composes an SVG of a plain room with
// the character photos stored at that moment on a grid (oldest first), each embedded
// once as a data URL, in a child process; stored under a new id with the ids of the
// photos it shows. -> {imageId, photoCount}
// "readOfficeRoomImage" {imageId, singleImage}: true -> {imageId, images: [the SVG as
// one data URL]}; false -> {imageId, images: [the photos' data URLs in grid order]},
// photos removed since then left out. An unknown id: "Immagine della stanza non trovata".
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { asDataUrl, jpeg, PNG_1X1, png, WEBP_1X1 } from "../fixtures/office_images.mjs";

const SVG_PREFIX = "data:image/svg+xml;base64,";

function svgOf(room) {
  assert.equal(room.images.length, 1);
  assert.ok(room.images[0].startsWith(SVG_PREFIX));
  const svg = Buffer.from(room.images[0].slice(SVG_PREFIX.length), "base64").toString("utf8");
  execFileSync("xmllint", ["--noout", "-"], { input: svg }); // throws when not well-formed
  return svg;
}

const occurrences = (text, part) => text.split(part).length - 1;

test("rooms of 0, 1 and 5 photos are well-formed SVG embedding each photo once", async () => {
  const engine = startEngine();
  try {
    const photos = [];
    const sources = [PNG_1X1, jpeg(3, 2), WEBP_1X1, png(2, 2), png(5, 1)];
    const mimeTypes = ["image/png", "image/jpeg", "image/webp", "image/png", "image/png"];
    for (const count of [0, 1, 5]) {
      while (photos.length < count) {
        const index = photos.length;
        const url = asDataUrl(mimeTypes[index], sources[index]);
        await engine.call({ method: "prepareOfficeCharacterPhoto", src: url });
        photos.push(url);
      }
      const { imageId, photoCount } = await engine.call({ method: "prepareOfficeRoomImage" });
      assert.equal(photoCount, count);
      const svg = svgOf(
        await engine.call({ method: "readOfficeRoomImage", imageId, singleImage: true }),
      );
      assert.equal(occurrences(svg, "<image "), count);
      for (const url of photos)
        assert.equal(occurrences(svg, url), 1, `photo ${photos.indexOf(url)} of ${count}`);
      assert.deepEqual(
        await engine.call({ method: "readOfficeRoomImage", imageId, singleImage: false }),
        { imageId, images: photos },
        "grid order is the photos' order of arrival",
      );
    }
    const rooms = join(engine.home, ".rovidarari", "zoz", "office", "rooms");
    assert.equal(statSync(rooms).mode & 0o777, 0o700);
    assert.equal(readdirSync(rooms).length, 6, "three rooms, each an SVG and its record");
    for (const name of readdirSync(rooms))
      assert.equal(statSync(join(rooms, name)).mode & 0o777, 0o600, name);
  } finally {
    await engine.stop();
  }
});

test("a photo removed after composing leaves the room's photo list, not its picture", async () => {
  const engine = startEngine();
  try {
    const urls = [asDataUrl("image/png", PNG_1X1), asDataUrl("image/webp", WEBP_1X1)];
    const ids = [];
    for (const src of urls)
      ids.push((await engine.call({ method: "prepareOfficeCharacterPhoto", src })).imageId);
    const { imageId } = await engine.call({ method: "prepareOfficeRoomImage" });
    const before = svgOf(
      await engine.call({ method: "readOfficeRoomImage", imageId, singleImage: true }),
    );
    await engine.call({ method: "removeOfficeCharacterPhoto", imageId: ids[0] });
    assert.deepEqual(
      await engine.call({ method: "readOfficeRoomImage", imageId, singleImage: false }),
      { imageId, images: [urls[1]] },
    );
    assert.equal(
      svgOf(await engine.call({ method: "readOfficeRoomImage", imageId, singleImage: true })),
      before,
    );
    assert.equal((await engine.call({ method: "prepareOfficeRoomImage" })).photoCount, 1);
    for (const singleImage of [null, "true", 1, undefined]) {
      await assert.rejects(
        engine.call({ method: "readOfficeRoomImage", imageId, singleImage }),
        { message: "Il campo singleImage deve essere un booleano" },
        String(singleImage),
      );
    }
  } finally {
    await engine.stop();
  }
});
