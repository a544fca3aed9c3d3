// The remote credential methods: set, report (presence only) and remove the remote
// tokens of Claude Code and Copilot and the remote login of Cursor.
import { remoteCredentials } from "../keyring/remote_credentials.mjs";

const credentials = remoteCredentials();
const present = async (providerId) => ({ present: await credentials.present(providerId) });
const setter = (providerId) => async (request) => {
  await credentials.set(providerId, request.token);
  return { stored: true };
};
const remover = (providerId) => async () => ({ removed: await credentials.remove(providerId) });

export const remoteCredentialMethods = {
  claudeCodeRemoteTokenStatus: () => present("claude-code"),
  setClaudeCodeRemoteToken: setter("claude-code"),
  removeClaudeCodeRemoteToken: remover("claude-code"),
  setCopilotRemoteToken: setter("copilot"),
  removeCopilotRemoteToken: remover("copilot"),
  removeCursorRemoteLogin: remover("cursor"),
  async remoteCredentialsStatus() {
    const [claudeCode, copilot, cursor] = await Promise.all(
      ["claude-code", "copilot", "cursor"].map(present),
    );
    return { claudeCode, copilot, cursor };
  },
};
