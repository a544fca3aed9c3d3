// Finds a program on a PATH text the way a shell does, without running anything.
import { accessSync, constants, statSync } from "node:fs";
import { homedir } from "node:os";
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

// Where provider programs are looked for: PATH, and for the remote-run engine, whose
// PATH holds only system folders, also home/.local/bin, where their installers put them.
export function providerSearchPath(env = process.env, home = homedir()) {
  const path = env.PATH ?? "";
  return env.ZIVIVUV_REMOTE_RUN === "1"
    ? `${path}${delimiter}${join(home, ".local", "bin")}`
    : path;
}
