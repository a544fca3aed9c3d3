// The engine's settings file, home/.rovidarari/zoz/settings.json: read whole,
// written whole through a private temporary file and a rename.
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { randomBytes } from "node:crypto";

function settingsFolder() {
  return join(homedir(), ".rovidarari", "zoz");
}

export function readSettings() {
  try {
    const value = JSON.parse(readFileSync(join(settingsFolder(), "settings.json"), "utf8"));
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
  } catch {
    return {}; // missing or unreadable: the built-in defaults apply
  }
}

export function writeSettings(settings) {
  const folder = settingsFolder();
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const temporary = join(folder, `.settings.${randomBytes(6).toString("hex")}.tmp`);
  try {
    writeFileSync(temporary, `${JSON.stringify(settings, null, 2)}\n`, { mode: 0o600, flag: "wx" });
    renameSync(temporary, join(folder, "settings.json"));
  } catch (error) {
    rmSync(temporary, { force: true });
    throw error;
  }
}

// The stored default of a provider, only while it is one of its catalog models.
export function storedDefaultModel(provider) {
  const models = readSettings().defaultModels;
  const chosen = models !== null && typeof models === "object" ? models[provider.id] : undefined;
  return provider.models.includes(chosen) ? chosen : null;
}
