// Character photos in the office store, home/.rovidarari/zoz/office/ (0700), with
// photos/ and rooms/ (0700) and files of mode 0600, each written whole (temporary
// file, then rename).
//
// "prepareOfficeCharacterPhoto" {src} -> {imageId, mimeType, width, height, bytes}
//   src: a base64 data URL of image/png, image/jpeg or image/webp, or the absolute
//   path of a regular local file (links followed) in one of those formats. The
//   format comes from the signature bytes; a data URL's declared type must match
//   them. At most 8 MiB and 4096 × 4096 pixels (from the header). Other schemes,
//   relative paths, folders, devices, other formats and truncated headers are
//   refused with an Italian text naming the fault, and nothing is stored. The work
//   runs in a short-lived child process.
// "readOfficeCharacterPhoto" {imageId} -> {imageId, mimeType, dataUrl};
//   an unknown id: "Foto non trovata".
// "removeOfficeCharacterPhoto" {imageId} -> {removed: boolean}.
// imageId: 32 lowercase hexadecimal digits, made by the engine; any other is refused
//   with "Identificativo d'immagine non valido" before a file is touched.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { startEngine } from "../fixtures/engine_child.mjs";
import { folderSnapshot } from "../fixtures/folder_snapshot.mjs";
import { asDataUrl, jpeg, JPEG_1X1, png, PNG_1X1, WEBP_1X1 } from "../fixtures/office_images.mjs";

const MIB = 1024 * 1024;
const TOO_LARGE = "Immagine troppo grande: al massimo 8 MiB";
const TRUNCATED = "Intestazione dell'immagine troncata o non valida";
const INVALID_ID = "Identificativo d'immagine non valido";

// A PNG header padded to `size` bytes.
const paddedPng = (size) => Buffer.concat([PNG_1X1, Buffer.alloc(size - PNG_1X1.length)]);

function imageFiles(engine) {
  const folder = join(engine.root, "images");
  mkdirSync(folder, { recursive: true });
  const place = (name, bytes) => {
    writeFileSync(join(folder, name), bytes);
    return join(folder, name);
  };
  const zeroLength = Buffer.from(JPEG_1X1);
  zeroLength.writeUInt16BE(0, 4); // the first segment's length: 0
  execFileSync("mkfifo", [join(folder, "fifo")]);
  symlinkSync(place("target.webp", WEBP_1X1), join(folder, "link.webp"));
  return {
    folder,
    png: place("one.png", PNG_1X1),
    jpeg: place("one.jpeg", JPEG_1X1),
    webp: place("one.webp", WEBP_1X1),
    pngNamedJpg: place("png.jpg", PNG_1X1),
    link: join(folder, "link.webp"),
    atLimit: place("limit.png", paddedPng(8 * MIB)),
    overLimit: place("over.png", paddedPng(8 * MIB + 1)),
    truncated: place("truncated.png", PNG_1X1.subarray(0, 20)),
    wide: place("wide.png", png(4097, 1)),
    tall: place("tall.jpg", jpeg(1, 4097)),
    gif: place("one.gif", Buffer.from("GIF89a\x01\x00\x01\x00\x00\x00\x00;", "latin1")),
    zeroLength: place("zero.jpg", zeroLength),
    fifo: join(folder, "fifo"),
  };
}

test("sources: each allowed form is stored, every other is refused and leaves the store as it was", async () => {
  const engine = startEngine();
  try {
    const files = imageFiles(engine);
    const accepted = [
      ["PNG file", files.png, "image/png", 1, PNG_1X1.length],
      ["JPEG file", files.jpeg, "image/jpeg", 1, JPEG_1X1.length],
      ["WebP file", files.webp, "image/webp", 1, WEBP_1X1.length],
      ["PNG data URL", asDataUrl("image/png", PNG_1X1), "image/png", 1, PNG_1X1.length],
      ["JPEG data URL", asDataUrl("image/jpeg", JPEG_1X1), "image/jpeg", 1, JPEG_1X1.length],
      [
        "WebP data URL, upper-case scheme and type",
        asDataUrl("IMAGE/WEBP", WEBP_1X1).replace("data:", "DATA:"),
        "image/webp",
        1,
        WEBP_1X1.length,
      ],
      ["a PNG named .jpg", files.pngNamedJpg, "image/png", 1, PNG_1X1.length],
      ["a link to a WebP", files.link, "image/webp", 1, WEBP_1X1.length],
      ["8 MiB file", files.atLimit, "image/png", 1, 8 * MIB],
      ["4096 pixels wide", asDataUrl("image/png", png(4096, 1)), "image/png", 4096, null],
    ];
    const stored = [];
    for (const [name, src, mimeType, width, bytes] of accepted) {
      const answer = await engine.call({ method: "prepareOfficeCharacterPhoto", src });
      assert.match(answer.imageId, /^[0-9a-f]{32}$/, name);
      assert.deepEqual(
        { ...answer, imageId: "" },
        { imageId: "", mimeType, width, height: 1, bytes: bytes ?? answer.bytes },
        name,
      );
      stored.push(answer.imageId);
    }
    assert.equal(new Set(stored).size, stored.length, "every photo gets an id of its own");

    const refused = [
      ["truncated header (file)", files.truncated, TRUNCATED],
      ["truncated header (data URL)", asDataUrl("image/png", PNG_1X1.subarray(0, 6)), TRUNCATED],
      ["empty data", "data:image/png;base64,", TRUNCATED],
      ["8 MiB + 1 (file)", files.overLimit, TOO_LARGE],
      ["8 MiB + 1 (data URL)", asDataUrl("image/png", paddedPng(8 * MIB + 1)), TOO_LARGE],
      ["4097 wide", files.wide, "Immagine troppo grande: 4097 × 1 pixel, al massimo 4096 × 4096"],
      ["4097 high", files.tall, "Immagine troppo grande: 1 × 4097 pixel, al massimo 4096 × 4096"],
      [
        "http",
        "http://photos.invalid/a.png",
        "Sono ammessi solo URL data: o percorsi assoluti di file locali, non http:",
      ],
      [
        "https",
        "https://photos.invalid/a.png",
        "Sono ammessi solo URL data: o percorsi assoluti di file locali, non https:",
      ],
      [
        "file URL",
        `file://${files.png}`,
        "Sono ammessi solo URL data: o percorsi assoluti di file locali, non file:",
      ],
      [
        "relative path",
        "images/one.png",
        "Il percorso dell'immagine deve essere assoluto: images/one.png",
      ],
      ["folder", files.folder, `Il percorso dell'immagine non è un file regolare: ${files.folder}`],
      ["/dev/zero", "/dev/zero", "Il percorso dell'immagine non è un file regolare: /dev/zero"],
      [
        "FIFO with no writer",
        files.fifo,
        `Il percorso dell'immagine non è un file regolare: ${files.fifo}`,
      ],
      [
        "missing file",
        join(files.folder, "nothing.png"),
        `File dell'immagine non trovato: ${join(files.folder, "nothing.png")}`,
      ],
      ["GIF", files.gif, "Formato d'immagine non ammesso: servono PNG, JPEG o WebP"],
      ["JPEG segment of length 0", files.zeroLength, TRUNCATED],
      [
        "declared PNG holding JPEG",
        asDataUrl("image/png", JPEG_1X1),
        "Il tipo dichiarato (image/png) non corrisponde al contenuto (image/jpeg)",
      ],
      [
        "declared GIF",
        asDataUrl("image/gif", PNG_1X1),
        "Tipo d'immagine non ammesso: image/gif (servono image/png, image/jpeg o image/webp)",
      ],
      [
        "SVG data URL",
        asDataUrl("image/svg+xml", Buffer.from("<svg/>")),
        "Tipo d'immagine non ammesso: image/svg+xml (servono image/png, image/jpeg o image/webp)",
      ],
      [
        "not base64",
        `data:image/png,${PNG_1X1.toString("latin1")}`,
        "L'URL data dell'immagine deve essere nella forma data:<tipo>;base64,<dati>",
      ],
      [
        "bad base64 letters",
        "data:image/png;base64,iVBO*w0K",
        "Dati base64 dell'immagine non validi",
      ],
      [
        "base64 with a space",
        "data:image/png;base64,iVBO w0K",
        "Dati base64 dell'immagine non validi",
      ],
      [
        "padding inside base64",
        "data:image/png;base64,iV==w0KG",
        "Dati base64 dell'immagine non validi",
      ],
      ["a text far too long", `data:image/png;base64,${"A".repeat(12 * MIB)}`, TOO_LARGE],
      ["empty", "", "Il campo src deve essere un testo non vuoto"],
      ["not a text", 7, "Il campo src deve essere un testo non vuoto"],
    ];
    const before = folderSnapshot(engine.home);
    for (const [name, src, error] of refused) {
      await assert.rejects(
        engine.call({ method: "prepareOfficeCharacterPhoto", src }),
        { message: error },
        name,
      );
      assert.deepEqual(folderSnapshot(engine.home), before, name);
    }
  } finally {
    await engine.stop();
  }
});

test("a stored photo reads back byte for byte, privately, until it is removed", async () => {
  const engine = startEngine();
  try {
    const { imageId } = await engine.call({
      method: "prepareOfficeCharacterPhoto",
      src: asDataUrl("image/jpeg", JPEG_1X1),
    });
    assert.deepEqual(await engine.call({ method: "readOfficeCharacterPhoto", imageId }), {
      imageId,
      mimeType: "image/jpeg",
      dataUrl: asDataUrl("image/jpeg", JPEG_1X1),
    });
    const office = join(engine.home, ".rovidarari", "zoz", "office");
    for (const folder of [office, join(office, "photos")])
      assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
    const names = readdirSync(join(office, "photos")).sort();
    assert.deepEqual(names, [`${imageId}.jpg`, `${imageId}.json`], "no temporary file is left");
    for (const name of names)
      assert.equal(statSync(join(office, "photos", name)).mode & 0o777, 0o600, name);
    assert.deepEqual(readFileSync(join(office, "photos", `${imageId}.jpg`)), JPEG_1X1);

    assert.deepEqual(await engine.call({ method: "removeOfficeCharacterPhoto", imageId }), {
      removed: true,
    });
    assert.deepEqual(readdirSync(join(office, "photos")), []);
    await assert.rejects(engine.call({ method: "readOfficeCharacterPhoto", imageId }), {
      message: "Foto non trovata",
    });
    assert.deepEqual(await engine.call({ method: "removeOfficeCharacterPhoto", imageId }), {
      removed: false,
    });
  } finally {
    await engine.stop();
  }
});

test("image ids: only the engine's form is looked up, and nothing outside the store is read or removed", async () => {
  const engine = startEngine();
  try {
    const office = join(engine.home, ".rovidarari", "zoz", "office");
    mkdirSync(join(office, "photos", "a"), { recursive: true });
    mkdirSync(join(office, "rooms"));
    // Where an id taken as a path would lead.
    const sentinels = [
      join(office, "x.json"),
      join(office, "x.png"),
      join(office, "photos", "a", "b.json"),
      join(office, "photos", "a", "b.png"),
    ];
    for (const file of sentinels)
      writeFileSync(file, JSON.stringify({ imageId: "../x", mimeType: "image/png" }));
    const unknown = "0123456789abcdef0123456789abcdef";
    const cases = [
      ["../x", INVALID_ID],
      ["a/b", INVALID_ID],
      [unknown.toUpperCase(), INVALID_ID],
      [unknown.slice(1), INVALID_ID],
      [`${unknown}0`, INVALID_ID],
      ["", INVALID_ID],
      [`${unknown}\n`, INVALID_ID],
      [null, INVALID_ID],
      [42, INVALID_ID],
      [unknown, null],
    ];
    for (const [imageId, error] of cases) {
      const label = JSON.stringify(imageId);
      await assert.rejects(
        engine.call({ method: "readOfficeCharacterPhoto", imageId }),
        { message: error ?? "Foto non trovata" },
        label,
      );
      await assert.rejects(
        engine.call({ method: "readOfficeRoomImage", imageId, singleImage: true }),
        { message: error ?? "Immagine della stanza non trovata" },
        label,
      );
      if (error) {
        await assert.rejects(
          engine.call({ method: "removeOfficeCharacterPhoto", imageId }),
          { message: error },
          label,
        );
      } else {
        assert.deepEqual(await engine.call({ method: "removeOfficeCharacterPhoto", imageId }), {
          removed: false,
        });
      }
    }
    for (const file of sentinels) assert.ok(existsSync(file), file);
  } finally {
    await engine.stop();
  }
});
