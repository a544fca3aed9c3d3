// Writes a file only its owner can read, whole or not at all: a private temporary
// file beside it, then a rename. Missing folders are made private too.
import { randomBytes } from "node:crypto";
import { mkdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const DISK_FULL = new Set(["ENOSPC", "EDQUOT"]);

export const diskFullText = (folder) =>
  `Spazio su disco esaurito: impossibile salvare nella cartella ${folder}`;

export function writePrivateFile(folder, name, data) {
  const temporary = join(folder, `.${name}.${randomBytes(6).toString("hex")}.tmp`);
  try {
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    writeFileSync(temporary, data, { mode: 0o600, flag: "wx" });
    renameSync(temporary, join(folder, name));
  } catch (error) {
    rmSync(temporary, { force: true });
    throw DISK_FULL.has(error?.code) ? new Error(diskFullText(folder)) : error;
  }
}
