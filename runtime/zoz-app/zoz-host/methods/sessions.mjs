// The session methods: "prompt" starts a provider run for a session (a later prompt
// continues its conversation), "waitPrompt" and "abort" settle it, "respondRequest"
// answers a question of it, "documentWorkspace" is one run with a fixed instruction.
import { randomUUID } from "node:crypto";
import { findProgram, providerSearchPath } from "../program_path.mjs";
import { startProviderRun } from "../provider_run.mjs";
import { sessionProviders } from "../providers/index.mjs";
import { catalogModel, knownProvider, plainObject, requiredText, workingFolder } from "../session_input.mjs";
import { storedDefaultModel } from "../settings.mjs";

const DOCUMENT_INSTRUCTION =
  "Write or refresh the documentation of this folder: read its code, then create or " +
  "update README.md (what it is, how to build, run and test it) so that it matches the " +
  "code as it is now. Change no other file.";

// sessionKey -> { providerSessionId, running: run or null, outcome }
const sessions = new Map();
// Keys whose prompt is starting its program.
const starting = new Set();

function sessionOf(sessionKey) {
  const session = sessions.get(requiredText(sessionKey, "sessionKey"));
  if (!session) throw new Error(`Sessione sconosciuta: ${sessionKey}`);
  return session;
}

// Checks every member, then starts the program; gives the started run.
async function startRun({ sessionKey, providerId, cwd, prompt, modelId, resumeId }, emit) {
  const provider = knownProvider(providerId);
  const adapter = sessionProviders[provider.id];
  if (!adapter) throw new Error(`Le sessioni con ${provider.name} non sono ancora disponibili`);
  workingFolder(cwd);
  requiredText(prompt, "prompt");
  const model = modelId === undefined || modelId === null
    ? storedDefaultModel(provider)
    : catalogModel(provider.id, modelId).modelId;
  const program = findProgram(provider.program, providerSearchPath());
  if (!program) throw new Error(adapter.missingProgram);
  const run = startProviderRun(
    { sessionKey, providerId: provider.id, adapter, program, cwd, prompt, modelId: model, resumeId },
    emit,
  );
  await run.started;
  return run;
}

async function prompt(request, { emit }) {
  const sessionKey = requiredText(request.sessionKey, "sessionKey");
  const session = sessions.get(sessionKey);
  if (session?.running || starting.has(sessionKey)) {
    throw new Error(`La sessione ${sessionKey} è ancora in corso`);
  }
  const slot = session ?? { providerSessionId: null, running: null, outcome: null };
  starting.add(sessionKey);
  let run;
  try {
    const { providerId, cwd, modelId } = request;
    run = await startRun(
      { sessionKey, providerId, cwd, prompt: request.prompt, modelId, resumeId: slot.providerSessionId },
      emit,
    );
  } finally {
    starting.delete(sessionKey);
  }
  slot.running = run;
  sessions.set(sessionKey, slot);
  run.done.then((outcome) => {
    slot.running = null;
    slot.outcome = outcome;
    if (outcome.providerSessionId) slot.providerSessionId = outcome.providerSessionId;
    emit({ type: "sessionEnded", sessionKey, outcome });
  });
  return { sessionKey, state: "running" };
}

async function waitPrompt(request) {
  const session = sessionOf(request.sessionKey);
  return session.running ? session.running.done : session.outcome;
}

async function abort(request) {
  const session = sessionOf(request.sessionKey);
  if (!session.running) return session.outcome;
  session.running.abort();
  return session.running.done;
}

async function respondRequest(request) {
  sessionOf(request.sessionKey);
  throw new Error("Nessuna richiesta in attesa per questa sessione");
}

async function documentWorkspace(request, { emit }) {
  const input = plainObject(request.input, "input");
  const sessionKey = `documentWorkspace-${randomUUID()}`;
  const { providerId, cwd, modelId } = input;
  const run = await startRun({ sessionKey, providerId, cwd, prompt: DOCUMENT_INSTRUCTION, modelId }, emit);
  return run.done;
}

export const sessionMethods = { prompt, waitPrompt, abort, respondRequest, documentWorkspace };

// Ends every running provider group (the engine is exiting).
export function endAllRuns() {
  for (const session of sessions.values()) session.running?.abort();
}
