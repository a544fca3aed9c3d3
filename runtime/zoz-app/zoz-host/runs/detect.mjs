// How a project folder is run, read from its files only: no project code runs here.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const SCRIPTS = ["dev", "start", "serve", "preview"];
const LOCKFILES = [
  ["pnpm-lock.yaml", "pnpm"],
  ["yarn.lock", "yarn"],
  ["bun.lockb", "bun"],
  ["bun.lock", "bun"],
];
const COMPOSE_FILES = ["compose.yaml", "docker-compose.yml"];

const result = (detected, kind, command, manager, reason) => ({
  detected,
  kind,
  command,
  manager,
  reason,
});

function managerOf(folder) {
  return LOCKFILES.find(([file]) => existsSync(join(folder, file)))?.[1] ?? "npm";
}

function readPackage(folder) {
  let text;
  try {
    text = readFileSync(join(folder, "package.json"), "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return { absent: true };
    return { reason: `package.json non leggibile: ${error.message}` };
  }
  try {
    return { value: JSON.parse(text) };
  } catch (error) {
    return { reason: `package.json non valido: ${error.message}` };
  }
}

// folder: the real path of an existing folder.
export function detectRun(folder) {
  const pkg = readPackage(folder);
  if (pkg.reason) return result(false, null, null, null, pkg.reason);
  const scripts = pkg.value?.scripts;
  if (scripts !== null && typeof scripts === "object") {
    const script = SCRIPTS.find((name) => typeof scripts[name] === "string");
    if (script) {
      const manager = managerOf(folder);
      return result(
        true,
        "node",
        `${manager} run ${script}`,
        manager,
        `script "${script}" di package.json`,
      );
    }
  }
  const compose = COMPOSE_FILES.find((file) => existsSync(join(folder, file)));
  if (compose) return result(true, "compose", "docker compose up", "docker", compose);
  if (existsSync(join(folder, "index.html")))
    return result(true, "static", null, null, "index.html");
  return result(false, null, null, null, "Nessun modo di avviare il progetto trovato");
}
