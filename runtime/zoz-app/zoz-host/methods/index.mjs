// The engine's method table: method name to handler.
import { catalog } from "./catalog.mjs";
import { setDefaultModel } from "./default_model.mjs";
import { gitMethods } from "./git_methods.mjs";
import { sessionMethods } from "./sessions.mjs";

export const methods = {
  catalog: (request) => catalog(request),
  setDefaultModel,
  ...sessionMethods,
  ...gitMethods,
};
