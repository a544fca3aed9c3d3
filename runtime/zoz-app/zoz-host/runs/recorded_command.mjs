// A watched command whose group is on record while it lives.
import { forgetRun, recordRun } from "./run_records.mjs";
import { startWatchedCommand } from "./watched_command.mjs";

export function startRecordedCommand(cwd, command) {
  const watched = startWatchedCommand(cwd, command);
  watched.started.then(
    (pid) => recordRun(watched.token, pid),
    () => {},
  );
  watched.done.then(() => forgetRun(watched.token));
  return watched;
}
