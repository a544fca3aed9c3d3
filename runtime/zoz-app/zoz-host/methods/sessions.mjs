// The session methods: "prompt" starts a provider run for a session (a later prompt
// continues its conversation), "waitPrompt" and "abort" settle it, "respondRequest"
// answers a question of it, "documentWorkspace" is one run with a fixed instruction.
import { randomUUID } from "node:crypto";
import { findProgram, providerSearchPath } from "../program_path.mjs";
import { startProviderRun } from "../provider_run.mjs";
import { REMOTE_CREDENTIALS, remoteCredentials } from "../keyring/remote_credentials.mjs";
import { openQuestionChannel } from "../questions/question_channel.mjs";
import { sessionProviders } from "../providers/index.mjs";
import {
  catalogModel,
  knownProvider,
  plainObject,
  requiredText,
  workingFolder,
} from "../session_input.mjs";
import { storedDefaultModel } from "../settings.mjs";
import { atEngineExit } from "../engine_exit.mjs";
import { spawnTurn } from "../children.mjs";

const DOCUMENT_INSTRUCTION =
  "Write or refresh the documentation of this folder: read its code, then create or " +
  "update README.md (what it is, how to build, run and test it) so that it matches the " +
  "code as it is now. Change no other file.";

const NO_QUESTIONS = "Questo provider non fa domande durante l'esecuzione";

// sessionKey -> { providerId, providerSessionId, running: run or null, outcome }
const sessions = new Map();
// Keys whose prompt is starting its program.
const starting = new Set();

const newSlot = () => ({ providerId: null, providerSessionId: null, running: null, outcome: null });

function sessionOf(sessionKey) {
  const session = sessions.get(requiredText(sessionKey, "sessionKey"));
  if (!session) throw new Error(`Sessione sconosciuta: ${sessionKey}`);
  return session;
}

// On the remote-run engine a provider signs in with its stored remote credential,
// handed over in the variable it reads; the local engine never reads the keyring.
async function credentialEnvironment(provider) {
  if (process.env.ZIVIVUV_REMOTE_RUN !== "1") return {};
  const secret = await remoteCredentials().get(provider.id);
  if (secret === null)
    throw new Error(`Nessuna credenziale remota per ${provider.name}: impostala e riprova.`);
  return { [REMOTE_CREDENTIALS[provider.id].variable]: secret };
}

// Checks every member, then starts the program; gives the started run.
async function startRun({ sessionKey, providerId, cwd, prompt, modelId, resumeId }, emit) {
  const provider = knownProvider(providerId);
  const adapter = sessionProviders[provider.id];
  if (!adapter) throw new Error(`Le sessioni con ${provider.name} non sono ancora disponibili`);
  workingFolder(cwd);
  requiredText(prompt, "prompt");
  const model =
    modelId === undefined || modelId === null
      ? storedDefaultModel(provider)
      : catalogModel(provider.id, modelId).modelId;
  const program = findProgram(provider.program, providerSearchPath());
  if (!program) throw new Error(adapter.missingProgram);
  const credentialEnv = await credentialEnvironment(provider);
  const questions = adapter.asksQuestions
    ? await openQuestionChannel({ sessionKey, providerId: provider.id, emit })
    : null;
  await spawnTurn();
  const run = startProviderRun(
    {
      sessionKey,
      providerId: provider.id,
      adapter,
      program,
      cwd,
      prompt,
      modelId: model,
      resumeId,
      questions,
      credentialEnv,
    },
    emit,
  );
  run.done.finally(() => questions?.close());
  await run.started;
  return { ...run, providerId: provider.id, questions };
}

async function prompt(request, { emit }) {
  const sessionKey = requiredText(request.sessionKey, "sessionKey");
  const session = sessions.get(sessionKey);
  if (session?.running || starting.has(sessionKey)) {
    throw new Error(`La sessione ${sessionKey} è ancora in corso`);
  }
  const slot = session ?? newSlot();
  starting.add(sessionKey);
  let run;
  try {
    const { providerId, cwd, modelId } = request;
    run = await startRun(
      {
        sessionKey,
        providerId,
        cwd,
        prompt: request.prompt,
        modelId,
        resumeId: slot.providerSessionId,
      },
      emit,
    );
  } finally {
    starting.delete(sessionKey);
  }
  track(sessionKey, slot, run, emit);
  return { sessionKey, state: "running" };
}

// A started run becomes the session's, so that it can be awaited, aborted and answered.
function track(sessionKey, slot, run, emit) {
  slot.running = run;
  slot.providerId = run.providerId;
  sessions.set(sessionKey, slot);
  run.done.then((outcome) => {
    slot.running = null;
    slot.outcome = outcome;
    if (outcome.providerSessionId) slot.providerSessionId = outcome.providerSessionId;
    emit({ type: "sessionEnded", sessionKey, outcome });
  });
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

// answer: {allow: boolean, message?: text}
function permissionAnswer(answer) {
  const valid =
    answer !== null &&
    typeof answer === "object" &&
    typeof answer.allow === "boolean" &&
    (answer.message === undefined || typeof answer.message === "string");
  if (!valid) throw new Error("Il campo answer deve essere {allow: true o false, message?: testo}");
  return answer.message === undefined
    ? { allow: answer.allow }
    : { allow: answer.allow, message: answer.message };
}

async function respondRequest(request) {
  const session = sessionOf(request.sessionKey);
  if (!sessionProviders[session.providerId].asksQuestions) throw new Error(NO_QUESTIONS);
  const requestId = requiredText(request.requestId, "requestId");
  const answer = permissionAnswer(request.answer);
  const questions = session.running?.questions;
  if (!questions) throw new Error(`Richiesta sconosciuta: ${requestId}`);
  questions.respond(requestId, answer);
  return { sessionKey: request.sessionKey, requestId, allow: answer.allow };
}

async function documentWorkspace(request, { emit }) {
  const input = plainObject(request.input, "input");
  const sessionKey = `documentWorkspace-${randomUUID()}`;
  const { providerId, cwd, modelId } = input;
  const run = await startRun(
    { sessionKey, providerId, cwd, prompt: DOCUMENT_INSTRUCTION, modelId },
    emit,
  );
  track(sessionKey, newSlot(), run, emit);
  return run.done;
}

export const sessionMethods = { prompt, waitPrompt, abort, respondRequest, documentWorkspace };

// Ends every running provider group (the engine is exiting).
export function endAllRuns() {
  for (const session of sessions.values()) session.running?.abort();
}
atEngineExit(endAllRuns);
