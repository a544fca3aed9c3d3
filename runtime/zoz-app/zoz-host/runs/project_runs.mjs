// The project runs, one per folder (its real path): started through the watchdog, or
// served by the engine for a static folder; their state and output go out as events.
import { detectRun } from "./detect.mjs";
import { answers, previewUrlIn } from "./preview_url.mjs";
import { startRecordedCommand } from "./recorded_command.mjs";
import { gateOnOutput, hold, release } from "../output_gate.mjs";
import { createRunOutput } from "./run_output.mjs";
import { startStaticServer } from "./static_server.mjs";

const PROBE_MS = 250;
const PREVIEW_WAIT_MS = 60_000;
const LIVE = new Set(["starting", "running", "ready"]);

const runs = new Map();
const queues = new Map();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One start or stop of a folder at a time.
function inTurn(folder, work) {
  const turn = (queues.get(folder) ?? Promise.resolve()).then(work);
  const settled = turn.catch(() => {});
  queues.set(folder, settled);
  settled.then(() => queues.get(folder) === settled && queues.delete(folder));
  return turn;
}

function recordOf(run) {
  const { folder, taskId, command, kind, state, pid, startedAt, exitCode, signal, previewUrl } =
    run;
  return {
    cwd: folder,
    taskId,
    command,
    kind,
    state,
    pid,
    startedAt,
    exitCode,
    signal,
    previewUrl,
    logTail: run.output.tail(),
  };
}

function createRun(folder, taskId, command, kind, emit) {
  const run = {
    folder,
    taskId,
    command,
    kind,
    state: "starting",
    pid: null,
    startedAt: new Date().toISOString(),
    exitCode: null,
    signal: null,
    previewUrl: null,
    changed: [],
  };
  run.announce = () => {
    emit({ type: "projectRun", cwd: folder, run: recordOf(run) });
    for (const waiter of run.changed.splice(0)) waiter();
  };
  run.output = createRunOutput({
    onBatch: (lines) => emit({ type: "projectRunOutput", cwd: folder, lines }),
    onLine: (line) => {
      if (run.foundUrl) return;
      run.foundUrl = previewUrlIn(line);
      if (run.foundUrl) confirmPreview(run);
    },
    onRoom: () => run.resumeOutput?.(),
  });
  return run;
}

const setState = (run, state) => {
  run.state = state;
  run.announce();
};

async function confirmPreview(run) {
  await run.started;
  while (LIVE.has(run.state) && !(await answers(run.foundUrl))) await sleep(PROBE_MS);
  if (!LIVE.has(run.state)) return;
  run.previewUrl = run.foundUrl;
  setState(run, "ready");
}

async function startCommandRun(run) {
  const watched = startRecordedCommand(run.folder, run.command);
  watched.output.setEncoding("utf8");
  gateOnOutput(watched.output);
  watched.output.on("data", (text) => {
    if (!run.output.write(text)) hold(watched.output, "batch");
  });
  run.resumeOutput = () => release(watched.output, "batch");
  run.stop = watched.stop;
  run.started = watched.started.catch(() => {});
  run.ended = watched.done.then(({ exitCode, signal }) => {
    run.output.end();
    Object.assign(run, { exitCode, signal });
    setState(run, run.stopping ? "stopped" : "exited");
  });
  try {
    run.pid = await watched.started;
  } catch {
    await run.ended;
    return;
  }
  if (run.state === "starting") setState(run, "running");
}

async function startStaticRun(run) {
  const server = await startStaticServer(run.folder);
  run.started = Promise.resolve();
  run.previewUrl = server.url;
  let stopped;
  run.ended = new Promise((resolve) => {
    stopped = resolve;
  });
  run.stop = () =>
    server.close().then(() => {
      run.output.end();
      setState(run, "stopped");
      stopped();
    });
  setState(run, "ready");
}

// Resolves once the preview is confirmed, the run has ended or the wait is over.
async function previewSettled(run) {
  const end = Date.now() + PREVIEW_WAIT_MS;
  while (LIVE.has(run.state) && run.state !== "ready" && Date.now() < end) {
    await Promise.race([
      new Promise((resolve) => run.changed.push(resolve)),
      sleep(end - Date.now()),
    ]);
  }
}

function commandFor(folder, command) {
  if (typeof command === "string" && command.trim() !== "") return { command, kind: "command" };
  const detected = detectRun(folder);
  if (!detected.detected)
    throw new Error(`Nessun comando per avviare il progetto: ${detected.reason}`);
  return { command: detected.command, kind: detected.kind };
}

async function stopRun(run) {
  if (LIVE.has(run.state)) {
    run.stopping = true;
    run.stop();
  }
  await run.ended;
  return recordOf(run);
}

export function startProjectRun({ folder, taskId, command, forceRestart, previewReady }, emit) {
  return inTurn(folder, async () => {
    const current = runs.get(folder);
    if (current && LIVE.has(current.state)) {
      if (!forceRestart) return recordOf(current);
      await stopRun(current);
    }
    const chosen = commandFor(folder, command);
    const run = createRun(
      folder,
      typeof taskId === "string" ? taskId : null,
      chosen.command,
      chosen.kind,
      emit,
    );
    runs.set(folder, run);
    run.announce();
    try {
      if (chosen.kind === "static") await startStaticRun(run);
      else await startCommandRun(run);
    } catch (error) {
      runs.delete(folder);
      throw error;
    }
    if (previewReady) await previewSettled(run);
    return recordOf(run);
  });
}

export const projectRunOf = (folder) => {
  const run = runs.get(folder);
  return run ? recordOf(run) : null;
};

export function stopProjectRun(folder) {
  return inTurn(folder, async () => {
    const run = runs.get(folder);
    return run ? stopRun(run) : null;
  });
}
