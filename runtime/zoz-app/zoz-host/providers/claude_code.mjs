// Claude Code in its non-interactive print mode: the prompt on standard input, one
// JSON object per output line ("system", "assistant", "user", ..., then "result").
// Tool permissions are asked through the engine's own permission tool.
import { readStreamJsonEvent } from "./stream_json.mjs";

export const claudeCode = {
  name: "Claude Code",
  missingProgram:
    "Claude Code non è installato su questo computer: installa il programma claude e riprova.",
  output: "json",
  promptOnStdin: true,
  asksQuestions: true,

  args({ modelId, resumeId, questions }) {
    const args = ["--print", "--output-format", "stream-json", "--verbose"];
    args.push("--mcp-config", questions.configPath, "--permission-prompt-tool", questions.toolName);
    if (modelId) args.push("--model", modelId);
    if (resumeId) args.push("--resume", resumeId);
    return args;
  },
  read: readStreamJsonEvent,

  account: {
    login: ["auth", "login"],
    // `claude auth status` prints a JSON object with `loggedIn`.
    status: ["auth", "status"],
    loggedIn: ({ exitCode, output }) => {
      try {
        return JSON.parse(output).loggedIn === true;
      } catch {
        return exitCode === 0;
      }
    },
    logout: ["auth", "logout"],
  },
  skillsFolder: [".claude", "skills"],
};
