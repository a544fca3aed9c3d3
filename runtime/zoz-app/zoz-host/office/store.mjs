// The office's image store, home/.rovidarari/zoz/office/, with photos/ and rooms/.
// An image is its content file <id>.<extension> and its record <id>.json, written
// after the content and removed before it, so that a record always has its content.
import { randomBytes } from "node:crypto";
import { readdirSync, readFileSync, rmSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { writePrivateFile } from "../private_file.mjs";

const IMAGE_ID = /^[0-9a-f]{32}$/;
const RECORD = /^[0-9a-f]{32}\.json$/;
const EXTENSIONS = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/webp": "webp",
  "image/svg+xml": "svg",
};

export function officeFolder() {
  return join(homedir(), ".rovidarari", "zoz", "office");
}

const kindFolder = (kind) => join(officeFolder(), kind);

export function newImageId() {
  return randomBytes(16).toString("hex");
}

export const isImageId = (value) => typeof value === "string" && IMAGE_ID.test(value);

// Only ids the engine makes can name a file, so no id leads out of the store.
export function checkedImageId(value) {
  if (!isImageId(value)) {
    throw new Error("Identificativo d'immagine non valido");
  }
  return value;
}

export function dataUrl(mimeType, content) {
  return `data:${mimeType};base64,${content.toString("base64")}`;
}

// record: { imageId, mimeType, createdAt, ... }
export function storeImage(kind, record, content) {
  const folder = kindFolder(kind);
  writePrivateFile(folder, `${record.imageId}.${EXTENSIONS[record.mimeType]}`, content);
  writePrivateFile(folder, `${record.imageId}.json`, JSON.stringify(record));
}

// The record of a stored image, or null (missing or damaged).
export function imageRecord(kind, imageId) {
  try {
    const record = JSON.parse(readFileSync(join(kindFolder(kind), `${imageId}.json`), "utf8"));
    return record?.imageId === imageId && Object.hasOwn(EXTENSIONS, record.mimeType)
      ? record
      : null;
  } catch {
    return null;
  }
}

// The content of a recorded image, or null when it has gone meanwhile.
export function imageContent(kind, record) {
  try {
    return readFileSync(join(kindFolder(kind), `${record.imageId}.${EXTENSIONS[record.mimeType]}`));
  } catch {
    return null;
  }
}

// { record, dataUrl } of a stored image, or null.
export function storedImage(kind, imageId) {
  const record = imageRecord(kind, imageId);
  const content = record && imageContent(kind, record);
  return content ? { record, dataUrl: dataUrl(record.mimeType, content) } : null;
}

function names(kind) {
  try {
    return readdirSync(kindFolder(kind));
  } catch {
    return []; // nothing stored yet
  }
}

// The records of one kind, newest first.
export function listImages(kind) {
  return names(kind)
    .filter((name) => RECORD.test(name))
    .map((name) => imageRecord(kind, name.slice(0, 32)))
    .filter((record) => record !== null)
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

// Removes every file of an image, half-written ones included; says whether it was stored.
export function discardImage(kind, imageId) {
  const stored = imageRecord(kind, imageId) !== null;
  const folder = kindFolder(kind);
  rmSync(join(folder, `${imageId}.json`), { force: true });
  for (const name of names(kind)) {
    if (name.startsWith(`${imageId}.`) || name.startsWith(`.${imageId}.`))
      rmSync(join(folder, name), { force: true });
  }
  return stored;
}
