// The engine's method table: method name to handler. The git, MCP (its SDK and OAuth),
// office and skill methods load on their first call.
import { catalog } from "./catalog.mjs";
import { setDefaultModel } from "./default_model.mjs";
import { loginMethods } from "./logins.mjs";
import { remoteCredentialMethods } from "./remote_credentials.mjs";
import { sessionMethods } from "./sessions.mjs";
import { projectRunMethods } from "./project_runs.mjs";
import { planCheckMethods } from "./plan_checks.mjs";
import { onFirstCall } from "./on_first_call.mjs";

// Each group's module and the names of its methods.
export const LOADED_ON_FIRST_CALL = [
  [() => import("./office_catalog.mjs").then((m) => m.officeCatalogMethods), ["officeCatalog"]],
  [
    () => import("./office_latency.mjs").then((m) => m.officeLatencyMethods),
    ["recordOfficeLatency"],
  ],
  [
    () => import("./office_photos.mjs").then((m) => m.officePhotoMethods),
    ["prepareOfficeCharacterPhoto", "readOfficeCharacterPhoto", "removeOfficeCharacterPhoto"],
  ],
  [
    () => import("./office_processes.mjs").then((m) => m.officeProcessMethods),
    ["closeOfficeProcesses"],
  ],
  [
    () => import("./office_rooms.mjs").then((m) => m.officeRoomMethods),
    ["prepareOfficeRoomImage", "readOfficeRoomImage"],
  ],
  [
    () =>
      import("./global_skills.mjs").then((m) => ({
        listGlobalSkills: (request) => m.listGlobalSkills(request),
      })),
    ["listGlobalSkills"],
  ],
  [
    () => import("./git_methods.mjs").then((m) => m.gitMethods),
    [
      "isolationStatus",
      "gitEnsureRepo",
      "gitSnapshot",
      "gitBranchSnapshot",
      "gitZivivuvTree",
      "gitCreateBranch",
      "gitCheckoutBranch",
      "gitDeleteBranch",
      "gitPushBranch",
      "gitSyncBranch",
      "gitSyncPushedTaskBranch",
      "gitPreviewBranch",
      "gitPrepareTaskBranch",
      "gitFinishTaskBranch",
      "cleanupTaskWorktree",
      "gitMergeBranches",
      "gitProjectRelease",
    ],
  ],
  [
    () => import("./mcp.mjs").then((m) => m.mcpMethods),
    [
      "mcpListCredentials",
      "mcpSetCredential",
      "mcpDeleteCredential",
      "mcpForgetServerCredentials",
      "mcpListOAuth",
      "mcpLogin",
      "mcpListTools",
      "mcpCall",
    ],
  ],
];

export const methods = {
  catalog: (request) => catalog(request),
  setDefaultModel,
  ...sessionMethods,
  ...loginMethods,
  ...remoteCredentialMethods,
  ...projectRunMethods,
  ...planCheckMethods,
  ...Object.assign({}, ...LOADED_ON_FIRST_CALL.map(([load, names]) => onFirstCall(load, names))),
};
