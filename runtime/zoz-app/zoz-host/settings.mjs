// The engine's settings file, home/.rovidarari/zoz/settings.json: read whole,
// written whole through a private temporary file and a rename.
import { readFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { writePrivateFile } from "./private_file.mjs";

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
  writePrivateFile(settingsFolder(), "settings.json", `${JSON.stringify(settings, null, 2)}\n`);
}

// The stored default of a provider, only while it is one of its catalog models.
export function storedDefaultModel(provider) {
  const models = readSettings().defaultModels;
  const chosen = models !== null && typeof models === "object" ? models[provider.id] : undefined;
  return provider.models.includes(chosen) ? chosen : null;
}
