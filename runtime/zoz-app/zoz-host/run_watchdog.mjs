// Leads one project run or plan check: starts `/bin/sh -c <command>` in a process
// group of its own and ends that group once the engine's pipe on standard input ends
// (a stop, or the engine gone): SIGTERM, then SIGKILL after 3 s. The shell's output
// and errors go to standard output; standard error carries this program's own lines:
// {"pid"} once started, {"exitCode","signal"} once the group is gone.
// argv: cwd, command.
import { spawn } from "node:child_process";
import { groupMembers, signalGroup } from "./runs/process_group.mjs";

const GRACE_MS = 3000;
const [cwd, command] = process.argv.slice(2);
const report = (message) => process.stderr.write(`${JSON.stringify(message)}\n`);
const shell = spawn("/bin/sh", ["-c", command], { cwd, stdio: ["ignore", 1, 1], detached: true });
const pgid = shell.pid;
let outcome = null;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function groupGone(ms) {
  const end = Date.now() + ms;
  while (groupMembers(pgid).length > 0) {
    if (Date.now() >= end) return false;
    await sleep(20);
  }
  return true;
}

let ending = null;
function endGroup() {
  ending ??= (async () => {
    signalGroup(pgid, "SIGTERM");
    if (!(await groupGone(GRACE_MS))) signalGroup(pgid, "SIGKILL");
    await groupGone(GRACE_MS);
    await exited;
    report(outcome);
    process.exit(0);
  })();
}

const exited = new Promise((resolve) => {
  shell.once("error", (error) => {
    outcome = { exitCode: null, signal: null, error: error.message };
    resolve();
  });
  shell.once("exit", (exitCode, signal) => {
    outcome = { exitCode, signal };
    resolve();
  });
});
shell.once("spawn", () => report({ pid: pgid }));
exited.then(() => {
  // what the shell left behind ends with it
  signalGroup(pgid, "SIGKILL");
  endGroup();
});
process.stdin.on("data", () => {});
process.stdin.on("end", endGroup);
process.stdin.on("error", endGroup);
