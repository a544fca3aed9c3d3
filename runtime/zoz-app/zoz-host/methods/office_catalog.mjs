// "officeCatalog": the office's characters, one per catalog model of each provider
// whose program is found where sessions look for it, and the stored photos and rooms,
// newest first.
import { findProgram, providerSearchPath } from "../program_path.mjs";
import { PROVIDERS, providerById } from "../providers/catalog_models.mjs";
import { listImages } from "../office/store.mjs";

function catalogProviders(providerId) {
  if (providerId === undefined || providerId === null) return PROVIDERS;
  const provider = typeof providerId === "string" ? providerById(providerId) : null;
  if (!provider) throw new Error(`Provider sconosciuto: ${providerId}`);
  return [provider];
}

const listed = (kind) =>
  listImages(kind).map(({ imageId, mimeType, createdAt }) => ({ imageId, mimeType, createdAt }));

function officeCatalog(request) {
  const installed = catalogProviders(request.providerId).filter(
    (provider) => findProgram(provider.program, providerSearchPath()) !== null,
  );
  const characters = installed.flatMap((provider) =>
    provider.models.map((modelId) => ({
      providerId: provider.id,
      modelId,
      name: `${provider.name} · ${modelId}`,
    })),
  );
  return { characters, photos: listed("photos"), rooms: listed("rooms") };
}

export const officeCatalogMethods = { officeCatalog };
