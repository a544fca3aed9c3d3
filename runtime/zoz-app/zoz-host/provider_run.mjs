// One run of a provider's program: its output objects go out as session events as
// they come, and the run settles once, when its process and all of its group are gone.
import { LINE_DROPPED, readLines } from "./line_reader.mjs";
import { gateOnOutput } from "./output_gate.mjs";
import { JsonForm, rewrittenWhenWritten } from "./protocol.mjs";
import { keepEnd } from "./text_cut.mjs";
import { randomBytes } from "node:crypto";
import { endProcessGroup, exitCodeOf, providerEnvironment, spawnEngineChild } from "./children.mjs";
import { lowerSessionWeight } from "./session_weight.mjs";
import { forgetRun, PROVIDER_TOKEN_VARIABLE, recordRun } from "./runs/run_records.mjs";

const STDERR_KEPT = 4096;
// A text-mode answer is kept up to this many characters (its end).
const TEXT_KEPT = 1 << 20;

function lastLines(text, count = 8) {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter(Boolean)
    .slice(-count)
    .join("\n");
}

// What the program writes on standard output: JSON objects, one per line, or text.
function readOutput(run, stdout, seen, emit) {
  gateOnOutput(stdout);
  const payloadOf = (event) => ({
    type: "sessionEvent",
    sessionKey: run.sessionKey,
    providerId: run.providerId,
    event,
  });
  const sessionEvent = (event) => emit(payloadOf(event));
  // The same payload as JSON around an object's line, written as the program wrote it:
  // writing the object again would cost as much as reading it did.
  const payloadStart = JSON.stringify(payloadOf(null)).slice(0, -"null}".length);
  const payloadForm = new JsonForm(payloadStart, "}");
  // Looked at once: each line is then looked at alone, never copied into its payload first.
  const startRewritten = rewrittenWhenWritten(payloadStart);
  if (run.adapter.output === "text") {
    seen.resultText = "";
    stdout.setEncoding("utf8");
    stdout.on("data", (text) => {
      seen.resultText = keepEnd(seen.resultText + text, TEXT_KEPT);
      sessionEvent({ type: "text", text });
    });
    return;
  }
  // The line's own bytes go out, not its text encoded again, unless reading them
  // replaced some that were not UTF-8.
  const onLine = (line, bytes) => {
    let event;
    try {
      event = JSON.parse(line);
    } catch {
      return; // not one of the program's objects
    }
    if (event === null || typeof event !== "object" || Array.isArray(event)) return;
    run.adapter.read(event, seen);
    if (startRewritten || rewrittenWhenWritten(line)) emit(payloadOf(event));
    else emit(payloadForm, line.includes("\uFFFD") ? line : bytes);
  };
  readLines(stdout, {
    onLine,
    onOverlong: () => sessionEvent({ type: "notice", text: LINE_DROPPED }),
  });
}

// The run's group is on record while it lives, so that the next engine ends it should
// this one be killed.
// run: { sessionKey, providerId, adapter, program, cwd, prompt, modelId, resumeId, questions?,
//        credentialEnv? }
export function startProviderRun(run, emit) {
  const token = randomBytes(16).toString("hex");
  const child = spawnEngineChild(run.program, run.adapter.args(run), {
    cwd: run.cwd,
    env: { ...providerEnvironment(), ...run.credentialEnv, [PROVIDER_TOKEN_VARIABLE]: token },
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
    stderrTail = keepEnd(stderrTail + chunk, STDERR_KEPT);
  });
  readOutput(run, child.stdout, seen, emit);

  const started = new Promise((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", reject);
  });
  started.then(
    () => {
      lowerSessionWeight(child);
      recordRun(token, child.pid, PROVIDER_TOKEN_VARIABLE);
    },
    () => {},
  );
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
    child.once("exit", () => {
      endGroup(); // what the run left behind ends with it
      forgetRun(token);
    });
    child.once("close", (code, signal) => {
      const exitCode = exitCodeOf(code, signal);
      if (seen.resultIsError)
        return settle(exitCode, seen.resultText || `${run.adapter.name} ha segnalato un errore`);
      if (exitCode !== 0) {
        const said = lastLines(stderrTail);
        return settle(
          exitCode,
          `Il programma è terminato con codice ${exitCode}${said ? `\n${said}` : ""}`,
        );
      }
      if (seen.resultText === null)
        return settle(exitCode, "Il programma è terminato senza un risultato");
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
