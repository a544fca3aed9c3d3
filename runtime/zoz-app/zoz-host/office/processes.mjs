// The office's children: one short-lived process per request, so that untrusted
// image bytes are parsed outside the engine's protocol loop, with a time limit.
import { fileURLToPath } from "node:url";
import { spawnEngineChild } from "../children.mjs";
import { atEngineExit } from "../engine_exit.mjs";

const WORKER = fileURLToPath(new URL("./worker.mjs", import.meta.url));
const LIMIT_MS = 20_000;
const ANSWER_KEPT = 64 * 1024;
export const TOO_SLOW = "Preparazione dell'immagine troppo lenta";
export const INTERRUPTED = "Preparazione dell'immagine interrotta";
const FAILED = "Preparazione dell'immagine non riuscita";

// Running child -> its end(reason).
const running = new Map();

// The job's result, or a rejection with its fault; settles once the child is gone.
export function runOfficeTask(job, { limitMs = LIMIT_MS } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawnEngineChild(process.execPath, [WORKER]);
    let answer = "";
    let endedBecause = null;
    const end = (reason) => {
      endedBecause ??= reason;
      child.kill("SIGKILL");
    };
    const timer = setTimeout(() => end(TOO_SLOW), limitMs);
    running.set(child, end);
    child.stdin.on("error", () => {}); // a child that ended before reading its job
    // The job's members as one line, then its `src` as it is: large, and never parsed twice.
    const { src = "", ...members } = job;
    child.stdin.write(`${JSON.stringify(members)}\n`);
    child.stdin.end(src);
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      answer += chunk;
      if (answer.length > ANSWER_KEPT) end(FAILED);
    });
    child.stderr.resume();
    const forget = () => {
      clearTimeout(timer);
      running.delete(child);
    };
    child.once("error", () => {
      forget();
      reject(new Error(FAILED));
    });
    child.once("close", (code) => {
      forget();
      if (endedBecause !== null) return reject(new Error(endedBecause));
      let outcome = null;
      try {
        outcome = JSON.parse(answer);
      } catch {
        // no answer: the child failed
      }
      if (typeof outcome?.error === "string") return reject(new Error(outcome.error));
      if (code === 0 && outcome !== null && Object.hasOwn(outcome, "result"))
        return resolve(outcome.result);
      return reject(new Error(FAILED));
    });
  });
}

// Ends every office child that still runs; resolves with their count once all are gone.
export async function closeOfficeChildren() {
  const children = [...running];
  const gone = children.map(([child]) => new Promise((resolve) => child.once("close", resolve)));
  for (const [, end] of children) end(INTERRUPTED);
  await Promise.all(gone);
  return children.length;
}

// The engine is exiting: no office child outlives it.
export function endOfficeChildren() {
  for (const end of running.values()) end(INTERRUPTED);
}
atEngineExit(endOfficeChildren);
