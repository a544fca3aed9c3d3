// Finds a program on a PATH text the way a shell does, without running anything.
import { accessSync, constants, statSync } from "node:fs";
import { delimiter, isAbsolute, join } from "node:path";

export function findProgram(name, pathText = process.env.PATH ?? "") {
  for (const folder of pathText.split(delimiter)) {
    // Empty and relative entries would search the current folder: never used.
    if (folder === "" || !isAbsolute(folder)) continue;
    const candidate = join(folder, name);
    try {
      if (!statSync(candidate).isFile()) continue;
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not there, or not executable
    }
  }
  return null;
}
