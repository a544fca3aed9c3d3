// A run's key: the real path of its folder, which must exist.
import { realpathSync, statSync } from "node:fs";

export function runFolder(cwd) {
  if (typeof cwd !== "string" || cwd === "") throw new Error("Cartella del progetto mancante");
  let folder;
  try {
    folder = realpathSync(cwd);
  } catch {
    throw new Error(`Cartella del progetto inesistente: ${cwd}`);
  }
  if (!statSync(folder).isDirectory()) throw new Error(`Non è una cartella: ${cwd}`);
  return folder;
}
