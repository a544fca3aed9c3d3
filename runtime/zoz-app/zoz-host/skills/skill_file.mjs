// A skill file: YAML front matter between "---" lines holding `name` and
// `description`, then the instructions. Gives {name, description} or {error}.
import { closeSync, fstatSync, openSync, readSync, constants } from "node:fs";
import { parse } from "yaml";

const SIZE_LIMIT = 256 * 1024;

// Reads a regular file of bounded size; a FIFO or device is never waited on.
function readBounded(path) {
  const descriptor = openSync(path, constants.O_RDONLY | constants.O_NONBLOCK);
  try {
    const stats = fstatSync(descriptor);
    if (!stats.isFile()) throw new Error("non è un file");
    if (stats.size > SIZE_LIMIT) throw new Error("file troppo grande");
    const buffer = Buffer.alloc(stats.size);
    const length = readSync(descriptor, buffer, 0, stats.size, 0);
    return buffer.subarray(0, length).toString("utf8");
  } finally {
    closeSync(descriptor);
  }
}

function frontMatter(text) {
  const match = /^\uFEFF?---\r?\n([\s\S]*?)\r?\n---\r?(\n|$)/.exec(text);
  if (!match) throw new Error("manca l'intestazione (front matter)");
  const fields = parse(match[1], { maxAliasCount: 50 });
  if (fields === null || typeof fields !== "object" || Array.isArray(fields))
    throw new Error("intestazione non valida");
  return fields;
}

export function readSkillFile(path) {
  try {
    const fields = frontMatter(readBounded(path));
    if (typeof fields.name !== "string" || fields.name.trim() === "")
      throw new Error("manca il nome");
    if (typeof fields.description !== "string") throw new Error("manca la descrizione");
    return { name: fields.name, description: fields.description };
  } catch (error) {
    const reason = error.code ? `non leggibile (${error.code})` : error.message;
    return { error: `Skill non valida: ${reason}` };
  }
}
