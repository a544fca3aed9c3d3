// The three remote credentials kept in the desktop keyring, by provider id, with the
// variable each provider reads it from on the remote-run engine.
import { createSecretStore } from "./secret_tool.mjs";

export const REMOTE_CREDENTIALS = {
  "claude-code": {
    credential: "claude-code-remote-token",
    label: "Claude Code remote token",
    variable: "CLAUDE_CODE_OAUTH_TOKEN",
  },
  copilot: {
    credential: "copilot-remote-token",
    label: "Copilot remote token",
    variable: "COPILOT_GITHUB_TOKEN",
  },
  cursor: {
    credential: "cursor-remote-login",
    label: "Cursor remote login",
    variable: "CURSOR_API_KEY",
  },
};
const EMPTY_TOKEN = "Il token è vuoto: niente salvato.";

export function remoteCredentials(env = process.env) {
  const keyring = createSecretStore(env);
  const of = (providerId) => REMOTE_CREDENTIALS[providerId];
  return {
    async set(providerId, token) {
      if (typeof token !== "string" || token.trim() === "") throw new Error(EMPTY_TOKEN);
      await keyring.store(of(providerId).credential, of(providerId).label, token);
    },
    get: (providerId) => keyring.lookup(of(providerId).credential),
    present: async (providerId) => (await keyring.lookup(of(providerId).credential)) !== null,
    remove: (providerId) => keyring.clear(of(providerId).credential),
  };
}
