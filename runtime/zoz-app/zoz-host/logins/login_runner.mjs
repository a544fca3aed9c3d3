// One provider login at a time, so that its input and its cancel need no id. The
// login program's output goes out as "login" events with every entered value masked;
// afterwards the provider's status command, where it has one, says whether it worked.
import { startAccountCommand } from "./account_command.mjs";
import { createOutputMask } from "./output_mask.mjs";

const IDLE_LIMIT_MS = 10 * 60 * 1000;
const CANCELLED = "Accesso annullato";

export function createLoginRunner({ idleMs = IDLE_LIMIT_MS } = {}) {
  let current = null;

  async function step(login, args, forward) {
    const masks = { stdout: createOutputMask(login.values), stderr: createOutputMask(login.values) };
    const send = (stream, text) => {
      if (forward && text !== "") login.emit({ type: "login", providerId: login.providerId, stream, text });
    };
    login.command = startAccountCommand(login.program, args, {
      idleMs,
      onOutput: (stream, chunk) => send(stream, masks[stream].push(chunk)),
    });
    const result = await login.command.done;
    for (const stream of ["stdout", "stderr"]) send(stream, masks[stream].flush());
    if (login.cancelled || result.timedOut) throw new Error(CANCELLED);
    return result;
  }

  return {
    // account: { login: args, status: args or null, loggedIn(result) }
    async login({ providerId, program, account }, emit) {
      if (current) throw new Error("Un accesso è già in corso");
      const login = { providerId, program, emit, values: [], cancelled: false, command: null };
      current = login;
      try {
        const ended = await step(login, account.login, true);
        if (!account.status) return { providerId, loggedIn: ended.exitCode === 0 };
        return { providerId, loggedIn: account.loggedIn(await step(login, account.status, false)) };
      } finally {
        current = null;
      }
    },

    input(value) {
      if (!current) throw new Error("Nessun accesso in corso");
      current.values.push(value);
      current.command.write(`${value}\n`);
      return { sent: true };
    },

    async cancel() {
      if (!current) return { cancelled: false };
      const login = current;
      login.cancelled = true;
      login.command.end();
      await login.command.done.catch(() => {});
      return { cancelled: true };
    },

    // The engine is exiting.
    endAll() {
      current?.command.end();
    },
  };
}
