// "catalog": what this engine is and which agent providers this machine can run,
// with each provider's models and its default (the stored choice, if any).
import { readFileSync } from "node:fs";
import { findProgram, providerSearchPath } from "../program_path.mjs";
import { PROVIDERS } from "../providers/catalog_models.mjs";
import { storedDefaultModel } from "../settings.mjs";

const engineVersion = JSON.parse(
  readFileSync(new URL("../../package.json", import.meta.url), "utf8"),
).version;

export function catalog(_request, { pathText = providerSearchPath() } = {}) {
  return {
    engine: { version: engineVersion },
    node: { version: process.version },
    providers: PROVIDERS.map((provider) => ({
      id: provider.id,
      name: provider.name,
      program: provider.program,
      found: findProgram(provider.program, pathText) !== null,
      models: provider.models,
      defaultModel: storedDefaultModel(provider) ?? provider.defaultModel,
    })),
  };
}
