// Checks of the members of session requests; each failure is one Italian sentence
// and nothing has started yet.
import { statSync } from "node:fs";
import { isAbsolute } from "node:path";
import { providerById } from "./providers/catalog_models.mjs";

export function requiredText(value, name) {
  if (typeof value !== "string" || value === "") {
    throw new Error(`Il campo ${name} deve essere un testo non vuoto`);
  }
  return value;
}

export function knownProvider(providerId) {
  const provider = providerById(requiredText(providerId, "providerId"));
  if (!provider) throw new Error(`Fornitore sconosciuto: ${providerId}`);
  return provider;
}

// A model id only ever reaches a command line when it is one of the catalog's.
export function catalogModel(providerId, modelId) {
  const provider = knownProvider(providerId);
  requiredText(modelId, "modelId");
  if (!provider.models.includes(modelId)) {
    throw new Error(`Modello sconosciuto per ${provider.name}: ${modelId}`);
  }
  return { provider, modelId };
}

export function workingFolder(cwd) {
  requiredText(cwd, "cwd");
  if (!isAbsolute(cwd))
    throw new Error(`La cartella di lavoro deve essere un percorso assoluto: ${cwd}`);
  let isFolder = false;
  try {
    isFolder = statSync(cwd).isDirectory();
  } catch {
    // missing or unreadable
  }
  if (!isFolder) throw new Error(`La cartella di lavoro non è una cartella esistente: ${cwd}`);
  return cwd;
}

export function plainObject(value, name) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw new Error(`Il campo ${name} deve essere un oggetto`);
  }
  return value;
}
