// Cursor's agent in print mode with stream-json output: the prompt as the one
// argument after "--", since it reads no prompt on standard input. It cannot ask in
// that mode, so it runs with --force.
import { promptArgument } from "./prompt_argument.mjs";
import { readStreamJsonEvent } from "./stream_json.mjs";

export const cursorAgent = {
  name: "Cursor",
  missingProgram:
    "Cursor non è installato su questo computer: installa il programma cursor-agent e riprova.",
  output: "json",
  promptOnStdin: false,
  asksQuestions: false,

  args({ modelId, resumeId, prompt }) {
    const args = ["--print", "--output-format", "stream-json", "--force"];
    if (modelId) args.push("--model", modelId);
    if (resumeId) args.push("--resume", resumeId);
    args.push("--", promptArgument("Cursor", prompt));
    return args;
  },
  read: readStreamJsonEvent,

  account: {
    login: ["login"],
    // `cursor-agent status` prints whether it is logged in.
    status: ["status"],
    loggedIn: ({ exitCode, output }) =>
      exitCode === 0 && !/not (logged in|authenticated)/i.test(output),
    logout: ["logout"],
  },
  skillsFolder: [".cursor", "skills"],
};
