// "catalog": what this engine is and which agent providers this machine can run.
import { readFileSync } from "node:fs";
import { findProgram } from "../program_path.mjs";

const PROVIDERS = [
  { id: "claude-code", name: "Claude Code", program: "claude" },
  { id: "copilot", name: "Copilot", program: "copilot" },
  { id: "cursor", name: "Cursor", program: "cursor-agent" },
];

const engineVersion = JSON.parse(
  readFileSync(new URL("../../package.json", import.meta.url), "utf8"),
).version;

export function catalog(_request, { pathText = process.env.PATH ?? "" } = {}) {
  return {
    engine: { version: engineVersion },
    node: { version: process.version },
    providers: PROVIDERS.map((provider) => ({
      ...provider,
      found: findProgram(provider.program, pathText) !== null,
    })),
  };
}
