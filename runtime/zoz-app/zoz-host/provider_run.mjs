// One run of a provider's program: its output objects go out as session events as
// they come, and the run settles once, when its process and all of its group are gone.
import { createInterface } from "node:readline";
import { endProcessGroup, exitCodeOf, providerEnvironment, spawnEngineChild } from "./children.mjs";
import { holdWhileStdoutBacksUp } from "./stdout_flow.mjs";

const STDERR_KEPT = 4096;
// A text-mode answer is kept up to this many characters (its end).
const TEXT_KEPT = 1 << 20;

function lastLines(text, count = 8) {
  return text.split("\n").map((line) => line.trim()).filter(Boolean).slice(-count).join("\n");
}

// What the program writes on standard output: JSON objects, one per line, or text.
function readOutput(run, stdout, seen, emit) {
  const sessionEvent = (event) =>
    emit({ type: "sessionEvent", sessionKey: run.sessionKey, providerId: run.providerId, event });
  if (run.adapter.output === "text") {
    seen.resultText = "";
    stdout.setEncoding("utf8");
    stdout.on("data", (text) => {
      seen.resultText = (seen.resultText + text).slice(-TEXT_KEPT);
      sessionEvent({ type: "text", text });
    });
    return;
  }
  createInterface({ input: stdout, crlfDelay: Infinity }).on("line", (line) => {
    let event;
    try {
      event = JSON.parse(line);
    } catch {
      return; // not one of the program's objects
    }
    if (event === null || typeof event !== "object" || Array.isArray(event)) return;
    run.adapter.read(event, seen);
    sessionEvent(event);
  });
}

// run: { sessionKey, providerId, adapter, program, cwd, prompt, modelId, resumeId, questions?,
//        credentialEnv? }
export function startProviderRun(run, emit) {
  const child = spawnEngineChild(run.program, run.adapter.args(run), {
    cwd: run.cwd,
    env: { ...providerEnvironment(), ...run.credentialEnv },
    detached: true, // its own process group, so that an abort ends all of it
  });
  const seen = { providerSessionId: run.resumeId ?? null, resultText: null, resultIsError: false };
  let aborted = false;
  let stderrTail = "";
  const endGroup = () => endProcessGroup(child);

  child.stdin.on("error", () => {}); // a program that never reads its prompt
  child.stdin.end(run.adapter.promptOnStdin ? run.prompt : undefined);
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    stderrTail = (stderrTail + chunk).slice(-STDERR_KEPT);
  });
  readOutput(run, child.stdout, seen, emit);
  holdWhileStdoutBacksUp(child.stdout);

  const started = new Promise((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", reject);
  });
  const done = new Promise((resolve) => {
    const settle = (exitCode, failure) => {
      const outcome = {
        sessionKey: run.sessionKey,
        state: aborted ? "aborted" : failure ? "failed" : "completed",
        text: seen.resultText ?? "",
        exitCode,
        providerSessionId: seen.providerSessionId,
      };
      if (!aborted && failure) outcome.error = failure;
      resolve(outcome);
    };
    child.once("error", (error) => settle(null, error.message));
    child.once("exit", endGroup); // what the run left behind ends with it
    child.once("close", (code, signal) => {
      const exitCode = exitCodeOf(code, signal);
      if (seen.resultIsError) return settle(exitCode, seen.resultText || `${run.adapter.name} ha segnalato un errore`);
      if (exitCode !== 0) {
        const said = lastLines(stderrTail);
        return settle(exitCode, `Il programma è terminato con codice ${exitCode}${said ? `\n${said}` : ""}`);
      }
      if (seen.resultText === null) return settle(exitCode, "Il programma è terminato senza un risultato");
      return settle(exitCode, null);
    });
  });

  return {
    started,
    done,
    abort() {
      aborted = true;
      run.questions?.denyAll();
      endGroup();
    },
  };
}
