// Starts the engine's own child processes. Standard output carries only protocol
// lines, so no child may ever inherit the engine's standard streams.
import { spawn } from "node:child_process";
import { constants } from "node:os";

export function spawnEngineChild(command, args = [], options = {}) {
  return spawn(command, args, { ...options, stdio: ["pipe", "pipe", "pipe"] });
}

// A spawn holds the whole engine until the kernel has copied it and the child has
// run its program, tens of milliseconds on a busy machine. Starts that come together
// take turns, one per turn of the event loop, so that requests that arrive meanwhile
// are read and answered between them.
let lastTurn = Promise.resolve();
export function spawnTurn() {
  const turn = lastTurn.then(() => new Promise((resolve) => setImmediate(resolve)));
  lastTurn = turn;
  return turn;
}

// The environment of an agent provider's process: the engine's own, without its
// ZIVIVUV_ variables.
export function providerEnvironment(env = process.env) {
  return Object.fromEntries(Object.entries(env).filter(([name]) => !name.startsWith("ZIVIVUV_")));
}

// This engine's mark, "<pid>:<start time>", carried by all it starts (even where the
// rest of the environment is not passed on), so that the host ends them should it die.
export const ENGINE_MARK = "RUVOVI_ENGINE_MARK";
export const engineMark = (env = process.env) =>
  env[ENGINE_MARK] ? { [ENGINE_MARK]: env[ENGINE_MARK] } : {};

// Ends everything in the process group that a detached child leads.
export function endProcessGroup(child) {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // the group is gone already
  }
}

// A killed child's exit code is 128 + the signal's number.
export const exitCodeOf = (code, signal) => code ?? 128 + (constants.signals[signal] ?? 0);
