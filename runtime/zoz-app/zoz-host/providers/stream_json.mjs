// What a run learns from one object of a stream-json output ("system" init, messages,
// then "result"), the format Claude Code and Cursor's agent both write.
export function readStreamJsonEvent(event, run) {
  // It goes back on the command line with --resume: never anything like an option.
  if (
    typeof event.session_id === "string" &&
    event.session_id !== run.providerSessionId &&
    /^[A-Za-z0-9][A-Za-z0-9_-]*$/.test(event.session_id)
  ) {
    run.providerSessionId = event.session_id;
  }
  if (event.type === "result") {
    run.resultText = typeof event.result === "string" ? event.result : "";
    run.resultIsError =
      event.is_error === true || (event.subtype !== undefined && event.subtype !== "success");
  }
}
