// One run of a provider's account command (login, status, logout) in a process group
// of its own, its standard input open for the login's answers and its output handed
// on as text. It is ended after `idleMs` without output, and settles when the program
// and all of its group are gone.
import {
  endProcessGroup,
  exitCodeOf,
  providerEnvironment,
  spawnEngineChild,
} from "../children.mjs";

const OUTPUT_KEPT = 64 * 1024;

export function startAccountCommand(program, args, { idleMs, onOutput = () => {} }) {
  const child = spawnEngineChild(program, args, { env: providerEnvironment(), detached: true });
  const end = () => endProcessGroup(child);
  let output = "";
  let timedOut = false;
  let idle = null;
  const awake = () => {
    clearTimeout(idle);
    idle = setTimeout(() => {
      timedOut = true;
      end();
    }, idleMs);
  };
  awake();
  child.stdin.on("error", () => {}); // a program that has stopped reading
  for (const stream of ["stdout", "stderr"]) {
    child[stream].setEncoding("utf8");
    child[stream].on("data", (text) => {
      awake();
      output = (output + text).slice(-OUTPUT_KEPT);
      onOutput(stream, text);
    });
  }
  const done = new Promise((resolve, reject) => {
    child.once("error", (error) => {
      clearTimeout(idle);
      reject(error);
    });
    child.once("exit", end); // what the command left behind ends with it
    child.once("close", (code, signal) => {
      clearTimeout(idle);
      resolve({ exitCode: exitCodeOf(code, signal), output, timedOut });
    });
  });
  return { done, end, write: (text) => child.stdin.write(text) };
}
