// "setDefaultModel": stores a provider's default model, checked against the catalog.
import { catalogModel } from "../session_input.mjs";
import { readSettings, writeSettings } from "../settings.mjs";

export function setDefaultModel(request) {
  const { provider, modelId } = catalogModel(request.providerId, request.modelId);
  const settings = readSettings();
  const models =
    settings.defaultModels !== null && typeof settings.defaultModels === "object"
      ? settings.defaultModels
      : {};
  writeSettings({ ...settings, defaultModels: { ...models, [provider.id]: modelId } });
  return { providerId: provider.id, modelId };
}
