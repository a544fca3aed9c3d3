// "login", "loginInput", "cancelLogin" and "logout": the providers' own account
// commands, run with the same program rules as their sessions.
import { findProgram, providerSearchPath } from "../program_path.mjs";
import { remoteCredentials } from "../keyring/remote_credentials.mjs";
import { startAccountCommand } from "../logins/account_command.mjs";
import { createLoginRunner } from "../logins/login_runner.mjs";
import { sessionProviders } from "../providers/index.mjs";
import { knownProvider } from "../session_input.mjs";
import { atEngineExit } from "../engine_exit.mjs";

const LOGOUT_LIMIT_MS = 60 * 1000;
const runner = createLoginRunner();

function providerProgram(providerId) {
  const provider = knownProvider(providerId);
  const adapter = sessionProviders[provider.id];
  const program = findProgram(provider.program, providerSearchPath());
  if (!program) throw new Error(adapter.missingProgram);
  return { provider, adapter, program };
}

// The remote-run engine's logins are its remote credentials: Cursor's is its API
// key, entered here; the others are tokens set in their own setting.
const REMOTE_TOKEN_HINTS = {
  "claude-code":
    "Per l'uso remoto di Claude Code non serve un accesso: imposta il token remoto di Claude Code.",
  copilot: "Per l'uso remoto di Copilot non serve un accesso: imposta il token remoto di Copilot.",
};

function remoteLogin(provider, emit) {
  if (REMOTE_TOKEN_HINTS[provider.id]) throw new Error(REMOTE_TOKEN_HINTS[provider.id]);
  const credentials = remoteCredentials();
  return runner.askValue(
    {
      providerId: provider.id,
      text: "Inserisci la chiave API di Cursor per l'uso remoto.",
      accept: (value) => credentials.set(provider.id, value),
    },
    emit,
  );
}

async function login(request, { emit }) {
  if (request.remote === true) return remoteLogin(knownProvider(request.providerId), emit);
  const { provider, adapter, program } = providerProgram(request.providerId);
  return runner.login({ providerId: provider.id, program, account: adapter.account }, emit);
}

function loginInput(request) {
  if (typeof request.value !== "string") throw new Error("Il campo value deve essere un testo");
  return runner.input(request.value);
}

async function logout(request) {
  const provider = knownProvider(request.providerId);
  const { account } = sessionProviders[provider.id];
  if (!account.logout) throw new Error(account.logoutHint);
  const { program } = providerProgram(provider.id);
  const { exitCode } = await startAccountCommand(program, account.logout, {
    idleMs: LOGOUT_LIMIT_MS,
  }).done;
  if (exitCode !== 0)
    throw new Error(
      `Uscita da ${provider.name} non riuscita: il programma è terminato con codice ${exitCode}`,
    );
  return { providerId: provider.id, loggedIn: false };
}

export const loginMethods = { login, loginInput, cancelLogin: () => runner.cancel(), logout };

export const endLogin = () => runner.endAll();
atEngineExit(endLogin);
