// A command text run by the watchdog in a process group of its own, with a random
// token in its environment so that a later engine can tell its leftovers.
import { randomBytes } from "node:crypto";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { providerEnvironment, spawnEngineChild } from "../children.mjs";

const WATCHDOG = fileURLToPath(new URL("../run_watchdog.mjs", import.meta.url));
export const TOKEN_VARIABLE = "ZIVIVUV_RUN_TOKEN";

// -> { token, output (readable), started: Promise<pid>, done: Promise<{exitCode, signal}>, stop() }
export function startWatchedCommand(cwd, command) {
  const token = randomBytes(16).toString("hex");
  const watchdog = spawnEngineChild(process.execPath, [WATCHDOG, cwd, command], {
    env: { ...providerEnvironment(), [TOKEN_VARIABLE]: token },
    detached: true, // the host's kill of the engine's group must leave it to end the run
  });
  watchdog.stdin.on("error", () => {});
  let resolveStarted;
  let rejectStarted;
  const started = new Promise((resolve, reject) => {
    resolveStarted = resolve;
    rejectStarted = reject;
  });
  started.catch(() => {});
  let outcome = null;
  createInterface({ input: watchdog.stderr, crlfDelay: Infinity }).on("line", (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof message?.pid === "number") resolveStarted(message.pid);
    else if (message && "exitCode" in message) outcome = message;
  });
  const done = new Promise((resolve) => {
    watchdog.once("error", (error) => {
      rejectStarted(error);
      resolve({ exitCode: null, signal: null, error: error.message });
    });
    watchdog.once("close", () => {
      outcome ??= { exitCode: null, signal: "SIGKILL" };
      if (outcome.error) rejectStarted(new Error(outcome.error));
      else rejectStarted(new Error("Il processo non è partito"));
      resolve(outcome);
    });
  });
  return { token, output: watchdog.stdout, started, done, stop: () => watchdog.stdin.end() };
}
