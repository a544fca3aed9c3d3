// The desktop keyring through the Secret Service's `secret-tool`: the secret goes on
// its standard input, never on its command line, and it sees only PATH, HOME and the
// session bus's address (the remote-run engine gets that one as
// ZIVIVUV_SESSION_BUS_ADDRESS, as it keeps no DBUS_ variable).
import { homedir } from "node:os";
import { endProcessGroup, spawnEngineChild } from "../children.mjs";
import { findProgram } from "../program_path.mjs";

export const NO_SECRET_TOOL =
  "Per salvare le credenziali serve il programma secret-tool (pacchetto libsecret-tools).";
export const NO_KEYRING = "Portachiavi del sistema non disponibile.";
// An unlock prompt may wait for the user.
const CALL_LIMIT_MS = 2 * 60 * 1000;

function busAddress(env) {
  return env.ZIVIVUV_REMOTE_RUN === "1"
    ? env.ZIVIVUV_SESSION_BUS_ADDRESS
    : env.DBUS_SESSION_BUS_ADDRESS;
}

// Runs secret-tool once: {exitCode, stdout, said: whether it wrote to standard error}.
function run(args, input, env) {
  const program = findProgram("secret-tool", env.PATH ?? "");
  if (!program) return Promise.reject(new Error(NO_SECRET_TOOL));
  const address = busAddress(env);
  if (!address) return Promise.reject(new Error(NO_KEYRING));
  const child = spawnEngineChild(program, args, {
    env: { PATH: env.PATH, HOME: env.HOME ?? homedir(), DBUS_SESSION_BUS_ADDRESS: address },
    detached: true,
  });
  const limit = setTimeout(() => endProcessGroup(child), CALL_LIMIT_MS);
  const stdout = [];
  let said = false;
  child.stdout.on("data", (chunk) => stdout.push(chunk));
  child.stderr.on("data", () => {
    said = true;
  }); // its text may quote what it was given: dropped
  child.stdin.on("error", () => {});
  child.stdin.end(input);
  return new Promise((resolve, reject) => {
    child.once("error", () => reject(new Error(NO_KEYRING)));
    child.once("exit", () => endProcessGroup(child));
    child.once("close", (code) => {
      clearTimeout(limit);
      resolve({ exitCode: code, stdout: Buffer.concat(stdout).toString("utf8"), said });
    });
  });
}

const SERVICE = "com.rovidarari.ruvovi";
const attributeArgs = (attributes) => Object.entries({ service: SERVICE, ...attributes }).flat();

// Items named by any attribute set besides the service; `clear` removes every match.
export function createKeyring(env = process.env) {
  return {
    async store(attributes, label, secret) {
      const { exitCode } = await run(
        ["store", `--label=${label}`, ...attributeArgs(attributes)],
        secret,
        env,
      );
      if (exitCode !== 0) throw new Error(NO_KEYRING);
    },
    // The secret, or null when there is none (a locked keyring shows none).
    async lookup(attributes) {
      const { exitCode, stdout, said } = await run(
        ["lookup", ...attributeArgs(attributes)],
        "",
        env,
      );
      if (exitCode === 0) return stdout;
      if (exitCode === 1 && !said) return null;
      throw new Error(NO_KEYRING);
    },
    // Whether there was one to remove.
    async clear(attributes) {
      const { exitCode, said } = await run(["clear", ...attributeArgs(attributes)], "", env);
      if (exitCode === 0) return true;
      if (exitCode === 1 && !said) return false;
      throw new Error(NO_KEYRING);
    },
  };
}

// Items named by one credential attribute.
export function createSecretStore(env = process.env) {
  const keyring = createKeyring(env);
  return {
    store: (credential, label, secret) => keyring.store({ credential }, label, secret),
    lookup: (credential) => keyring.lookup({ credential }),
    clear: (credential) => keyring.clear({ credential }),
  };
}
