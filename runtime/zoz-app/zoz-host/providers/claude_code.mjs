// Claude Code in its non-interactive print mode: the prompt on standard input, one
// JSON object per output line ("system", "assistant", "user", ..., then "result").
export const claudeCode = {
  name: "Claude Code",
  missingProgram:
    "Claude Code non è installato su questo computer: installa il programma claude e riprova.",

  args({ modelId, resumeId }) {
    const args = ["--print", "--output-format", "stream-json", "--verbose"];
    if (modelId) args.push("--model", modelId);
    if (resumeId) args.push("--resume", resumeId);
    return args;
  },

  // What a run learns from one output object.
  read(event, run) {
    // It goes back on the command line with --resume: never anything like an option.
    if (typeof event.session_id === "string" && /^[A-Za-z0-9][A-Za-z0-9_-]*$/.test(event.session_id)) {
      run.providerSessionId = event.session_id;
    }
    if (event.type === "result") {
      run.resultText = typeof event.result === "string" ? event.result : "";
      run.resultIsError = event.is_error === true || (event.subtype !== undefined && event.subtype !== "success");
    }
  },
};
