// One provider login at a time, so that its input and its cancel need no id. A
// program login's output goes out as "login" events with every entered value masked;
// afterwards the provider's status command, where it has one, says whether it worked.
// A value login runs no program: it asks for one value and hands it on.
import { startAccountCommand } from "./account_command.mjs";
import { createOutputMask } from "./output_mask.mjs";

const IDLE_LIMIT_MS = 10 * 60 * 1000;
const CANCELLED = "Accesso annullato";

export function createLoginRunner({ idleMs = IDLE_LIMIT_MS } = {}) {
  // { input(value), cancel(), end() } of the login that runs; cancel() answers false
  // when the login ended by itself instead.
  let current = null;

  // Runs `work` as the one login, with the controls it gives `current`.
  async function exclusive(controls, work) {
    if (current) throw new Error("Un accesso è già in corso");
    current = controls;
    try {
      return await work();
    } finally {
      current = null;
    }
  }

  async function step(login, args, forward) {
    const masks = {
      stdout: createOutputMask(login.values),
      stderr: createOutputMask(login.values),
    };
    const send = (stream, text) => {
      if (forward && text !== "")
        login.emit({ type: "login", providerId: login.providerId, stream, text });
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
    login({ providerId, program, account }, emit) {
      const login = { providerId, program, emit, values: [], cancelled: false, command: null };
      const controls = {
        input(value) {
          login.values.push(value);
          login.command.write(`${value}\n`);
          return { sent: true };
        },
        async cancel() {
          login.cancelled = true;
          login.command.end();
          await login.command.done.catch(() => {});
        },
        end: () => login.command?.end(),
      };
      return exclusive(controls, async () => {
        const ended = await step(login, account.login, true);
        if (!account.status) return { providerId, loggedIn: ended.exitCode === 0 };
        return { providerId, loggedIn: account.loggedIn(await step(login, account.status, false)) };
      });
    },

    // Asks for one value with `text` and answers once `accept(value)` has taken it; a
    // value it refuses leaves the login waiting for another. A cancel that comes while
    // a value is being taken waits for it: a value taken ends the login, not the cancel.
    askValue({ providerId, text, accept }, emit) {
      let settle;
      let taking = null;
      const taken = new Promise((resolve, reject) => {
        settle = { resolve, reject };
      });
      const controls = {
        async input(value) {
          taking = accept(value);
          try {
            await taking;
          } finally {
            taking = null;
          }
          settle.resolve();
          return { sent: true };
        },
        async cancel() {
          const pending = taking;
          if (
            pending !== null &&
            (await pending.then(
              () => true,
              () => false,
            ))
          )
            return false;
          settle.reject(new Error(CANCELLED));
          return true;
        },
        end() {},
      };
      return exclusive(controls, async () => {
        emit({ type: "login", providerId, remote: true, stream: "prompt", text });
        await taken;
        return { providerId, remote: true, loggedIn: true };
      });
    },

    input(value) {
      if (!current) throw new Error("Nessun accesso in corso");
      return current.input(value);
    },

    async cancel() {
      if (!current) return { cancelled: false };
      return { cancelled: (await current.cancel()) !== false };
    },

    // The engine is exiting.
    endAll() {
      current?.end();
    },
  };
}
