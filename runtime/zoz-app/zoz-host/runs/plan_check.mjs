// One plan check: a command run by the watchdog in the project's folder, ended with
// its group at the time limit; its answer keeps the last 64 KiB of its output.
import { startRecordedCommand } from "./recorded_command.mjs";

const LIMIT_MS = 10 * 60_000;
const TAIL_BYTES = 64 * 1024;

// The limit a test may shorten.
const limitMs = () => Number(process.env.ZIVIVUV_TEST_PLAN_CHECK_LIMIT_MS) || LIMIT_MS;

function keepTail(chunks, chunk) {
  chunks.push(chunk);
  let size = chunks.reduce((total, part) => total + part.length, 0);
  while (size - chunks[0].length >= TAIL_BYTES) size -= chunks.shift().length;
}

// -> {kind, sessionKey, exitCode, signal, timedOut, durationMs, outputTail}
export async function runPlanCheck({ folder, kind, command, sessionKey }) {
  const began = Date.now();
  const watched = startRecordedCommand(folder, command);
  const chunks = [];
  watched.output.on("data", (chunk) => keepTail(chunks, chunk));
  let timedOut = false;
  let timer;
  // The limit counts from the shell's start, not from the watchdog's own start-up.
  watched.started.then(
    () => {
      timer = setTimeout(() => {
        timedOut = true;
        watched.stop();
      }, limitMs());
    },
    () => {},
  );
  const { exitCode, signal } = await watched.done;
  clearTimeout(timer);
  const tail = Buffer.concat(chunks);
  const outputTail = tail
    .subarray(Math.max(0, tail.length - TAIL_BYTES))
    .toString("utf8")
    .replace(/^\uFFFD+/, "");
  return {
    kind,
    sessionKey,
    exitCode,
    signal,
    timedOut,
    durationMs: Date.now() - began,
    outputTail,
  };
}
