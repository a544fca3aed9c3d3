// "detectProjectRun" {cwd} -> {detected, kind, command, manager, reason}
// "startProjectRun" {cwd, taskId, forceRestart, command, previewReady} -> run record
// "getProjectRun" {cwd} -> run record or null; "stopProjectRun" {cwd} -> final record or null
import { detectRun } from "../runs/detect.mjs";
import { projectRunOf, startProjectRun, stopProjectRun } from "../runs/project_runs.mjs";
import { endLeftoverRuns } from "../runs/run_records.mjs";
import { runFolder } from "../runs/run_folder.mjs";

// What an engine that was killed left running ends now.
endLeftoverRuns();

export const projectRunMethods = {
  detectProjectRun: ({ cwd }) => detectRun(runFolder(cwd)),
  startProjectRun: ({ cwd, taskId, forceRestart, command, previewReady }, { emit }) =>
    startProjectRun(
      {
        folder: runFolder(cwd),
        taskId,
        command,
        forceRestart: forceRestart === true,
        previewReady: previewReady === true,
      },
      emit,
    ),
  getProjectRun: ({ cwd }) => projectRunOf(runFolder(cwd)),
  stopProjectRun: ({ cwd }) => stopProjectRun(runFolder(cwd)),
};
