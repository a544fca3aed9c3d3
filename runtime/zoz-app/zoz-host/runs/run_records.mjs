// home/.rovidarari/zoz/runs/<token>.json: the group id and token of each live run (a
// project run or a provider's), the variable that carries the token in the run's
// environment, and the engine that started it, so that the next engine can end what an
// engine that died left behind. The local and the remote-run engine share the folder:
// a run whose engine still lives is not a leftover.
import { readdirSync, readFileSync, rmSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { writePrivateFile } from "../private_file.mjs";
import { environmentHas, groupMembers, startTime } from "./process_group.mjs";
import { TOKEN_VARIABLE } from "./watched_command.mjs";

// A provider's run carries its token in a variable the provider may see: the engine's
// ZIVIVUV_ variables stay with the engine.
export const PROVIDER_TOKEN_VARIABLE = "RUVOVI_PROVIDER_RUN";
const TOKEN_VARIABLES = [TOKEN_VARIABLE, PROVIDER_TOKEN_VARIABLE];

const runsFolder = () => join(homedir(), ".rovidarari", "zoz", "runs");
const TOKEN = /^[0-9a-f]{32}$/;

const ownEngine = { pid: process.pid, start: startTime(process.pid) };

// A record that cannot be written (a full disk) leaves its run unrecorded, not failed.
export function recordRun(token, pgid, variable = TOKEN_VARIABLE) {
  try {
    writePrivateFile(
      runsFolder(),
      `${token}.json`,
      JSON.stringify({ pgid, token, variable, engine: ownEngine }),
    );
  } catch {
    // nothing to end later
  }
}

function engineLives(engine) {
  return (
    Number.isInteger(engine?.pid) &&
    typeof engine.start === "string" &&
    engine.pid !== process.pid &&
    startTime(engine.pid) === engine.start
  );
}

export function forgetRun(token) {
  rmSync(join(runsFolder(), `${token}.json`), { force: true });
}

// Kills the processes of each recorded group that carry its token, unless the engine
// that started it still runs; a group id now used by processes without the token is
// left alone. -> count killed
export function endLeftoverRuns() {
  let names;
  try {
    names = readdirSync(runsFolder());
  } catch {
    return 0;
  }
  let killed = 0;
  for (const name of names) {
    const token = name.slice(0, -".json".length);
    if (!name.endsWith(".json") || !TOKEN.test(token)) continue;
    let record;
    try {
      record = JSON.parse(readFileSync(join(runsFolder(), name), "utf8"));
    } catch {
      record = null;
    }
    if (engineLives(record?.engine)) continue;
    const variable = record?.variable ?? TOKEN_VARIABLE;
    if (
      Number.isInteger(record?.pgid) &&
      record.pgid > 1 &&
      record.token === token &&
      TOKEN_VARIABLES.includes(variable)
    ) {
      for (const pid of groupMembers(record.pgid)) {
        if (!environmentHas(pid, `${variable}=${token}`)) continue;
        try {
          process.kill(pid, "SIGKILL");
          killed += 1;
        } catch {
          // gone meanwhile
        }
      }
    }
    forgetRun(token);
  }
  return killed;
}
