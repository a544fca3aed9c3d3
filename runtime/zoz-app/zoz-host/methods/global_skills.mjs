// "listGlobalSkills": each provider's user-level skills, one folder per skill with
// its SKILL.md under the provider's skills folder in the home folder.
import { readdirSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { PROVIDERS } from "../providers/catalog_models.mjs";
import { sessionProviders } from "../providers/index.mjs";
import { readSkillFile } from "../skills/skill_file.mjs";

function skillFolders(folder) {
  try {
    return readdirSync(folder, { withFileTypes: true })
      .filter((entry) => entry.isDirectory() || entry.isSymbolicLink())
      .map((entry) => entry.name)
      .sort();
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ENOTDIR") return [];
    throw error;
  }
}

export function listGlobalSkills(_request, { home = homedir() } = {}) {
  const skills = [];
  const errors = [];
  for (const provider of PROVIDERS) {
    const folder = join(home, ...sessionProviders[provider.id].skillsFolder);
    let names = [];
    try {
      names = skillFolders(folder);
    } catch (error) {
      errors.push({
        providerId: provider.id,
        path: folder,
        error: `Cartella non leggibile (${error.code ?? error.message})`,
      });
    }
    for (const name of names) {
      const path = join(folder, name, "SKILL.md");
      const read = readSkillFile(path);
      if (read.error) errors.push({ providerId: provider.id, path, error: read.error });
      else skills.push({ providerId: provider.id, name: read.name, description: read.description });
    }
  }
  return { skills, errors };
}
