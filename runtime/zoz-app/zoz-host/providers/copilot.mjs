// Copilot CLI in its programmatic mode: the prompt piped to its standard input (off the
// command line, which every local user can read), only the agent's answer on standard
// output as text. It cannot ask in that mode, so it runs with every tool allowed and
// no questions to the user.
export const copilot = {
  name: "Copilot",
  missingProgram:
    "Copilot non è installato su questo computer: installa il programma copilot e riprova.",
  output: "text",
  promptOnStdin: true,
  asksQuestions: false,

  args({ modelId }) {
    const args = ["-s", "--allow-all-tools", "--no-ask-user"];
    if (modelId) args.push(`--model=${modelId}`);
    return args;
  },

  account: {
    login: ["login"],
    // No status command: the login's exit code tells.
    status: null,
    logout: null,
    logoutHint:
      "Copilot non ha un comando per uscire: apri copilot in un terminale e scrivi /logout.",
  },
  skillsFolder: [".copilot", "skills"],
};
