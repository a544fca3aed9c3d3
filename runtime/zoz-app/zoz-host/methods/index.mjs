// The engine's method table: method name to handler.
import { catalog } from "./catalog.mjs";
import { setDefaultModel } from "./default_model.mjs";
import { listGlobalSkills } from "./global_skills.mjs";
import { loginMethods } from "./logins.mjs";
import { remoteCredentialMethods } from "./remote_credentials.mjs";
import { sessionMethods } from "./sessions.mjs";

export const methods = {
  catalog: (request) => catalog(request),
  setDefaultModel,
  ...sessionMethods,
  ...loginMethods,
  ...remoteCredentialMethods,
  listGlobalSkills: (request) => listGlobalSkills(request),
};
