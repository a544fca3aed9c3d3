// The engine's method table: method name to handler.
import { catalog } from "./catalog.mjs";

export const methods = {
  catalog: (request) => catalog(request),
};
