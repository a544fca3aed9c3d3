// The engine's method table: method name to handler.
import { catalog } from "./catalog.mjs";
import { setDefaultModel } from "./default_model.mjs";
import { officeCatalogMethods } from "./office_catalog.mjs";
import { officeLatencyMethods } from "./office_latency.mjs";
import { officePhotoMethods } from "./office_photos.mjs";
import { officeProcessMethods } from "./office_processes.mjs";
import { officeRoomMethods } from "./office_rooms.mjs";
import { listGlobalSkills } from "./global_skills.mjs";
import { loginMethods } from "./logins.mjs";
import { remoteCredentialMethods } from "./remote_credentials.mjs";
import { gitMethods } from "./git_methods.mjs";
import { sessionMethods } from "./sessions.mjs";
import { mcpMethods } from "./mcp.mjs";
import { projectRunMethods } from "./project_runs.mjs";
import { planCheckMethods } from "./plan_checks.mjs";

export const methods = {
  catalog: (request) => catalog(request),
  setDefaultModel,
  ...sessionMethods,
  ...officeCatalogMethods,
  ...officeLatencyMethods,
  ...officePhotoMethods,
  ...officeProcessMethods,
  ...officeRoomMethods,
  ...loginMethods,
  ...remoteCredentialMethods,
  listGlobalSkills: (request) => listGlobalSkills(request),
  ...gitMethods,
  ...mcpMethods,
  ...projectRunMethods,
  ...planCheckMethods,
};
