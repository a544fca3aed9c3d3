// The agent providers this engine knows, with the models each one's command line
// accepts (as its documentation lists them) and the one it uses by default.
export const PROVIDERS = [
  {
    id: "claude-code",
    name: "Claude Code",
    program: "claude",
    models: ["sonnet", "opus", "haiku"],
    defaultModel: "sonnet",
  },
  {
    id: "copilot",
    name: "Copilot",
    program: "copilot",
    models: ["claude-sonnet-4.5", "claude-sonnet-4", "gpt-5"],
    defaultModel: "claude-sonnet-4.5",
  },
  {
    id: "cursor",
    name: "Cursor",
    program: "cursor-agent",
    models: ["auto", "sonnet-4", "gpt-5"],
    defaultModel: "auto",
  },
];

export function providerById(providerId) {
  return PROVIDERS.find((provider) => provider.id === providerId) ?? null;
}
