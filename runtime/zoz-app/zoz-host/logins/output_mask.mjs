// Keeps the values entered for a login out of the output forwarded from it. A value
// long enough to be a secret is masked wherever it occurs, also split across chunks
// (the end of a chunk that could begin one is held back); a shorter one, such as a
// menu choice, only where a line is exactly that value (the program echoing it). A
// program may echo a value trimmed, or line by line: each of those forms is masked too.
const MASK = "******";
export const SECRET_MIN_LENGTH = 4;

// The value, trimmed, and each of its lines, with and without their white space; longest first.
const formsOf = (values) =>
  [
    ...new Set(
      values.flatMap((value) =>
        [value, ...value.split(/\r?\n/)].flatMap((form) => [form, form.trim()]),
      ),
    ),
  ]
    .filter((form) => form !== "")
    .sort((a, b) => b.length - a.length);

// values: the entered values, appended to as they are entered.
export function createOutputMask(values) {
  let held = "";
  let atLineStart = true; // whether what was forwarded so far ends a line
  const secrets = () => formsOf(values).filter((form) => form.length >= SECRET_MIN_LENGTH);
  const choices = () => formsOf(values).filter((form) => form.length < SECRET_MIN_LENGTH);
  const hideSecrets = (text) =>
    secrets().reduce((result, value) => result.split(value).join(MASK), text);
  // Only whole lines: the first piece is one when the text begins a line.
  const hideEchoes = (text) =>
    text
      .split("\n")
      .map((line, index) => {
        const body = line.replace(/\r$/, "");
        const whole = index > 0 || atLineStart;
        return whole && choices().includes(body) ? MASK + line.slice(body.length) : line;
      })
      .join("\n");
  const forward = (text) => {
    const shown = hideEchoes(text);
    if (text !== "") atLineStart = text.endsWith("\n");
    return shown;
  };

  // How much of the end of `text` must wait for what follows.
  const heldBack = (text) => {
    let keep = 0;
    for (const value of secrets()) {
      for (let length = Math.min(value.length - 1, text.length); length > keep; length -= 1) {
        if (text.endsWith(value.slice(0, length))) {
          keep = length;
          break;
        }
      }
    }
    const lineStart = text.lastIndexOf("\n") + 1;
    const partialLine = text.slice(lineStart);
    if (
      (lineStart > 0 || atLineStart) &&
      partialLine !== "" &&
      choices().some((value) => value.startsWith(partialLine))
    ) {
      keep = Math.max(keep, partialLine.length);
    }
    return keep;
  };

  return {
    push(chunk) {
      const text = hideSecrets(held + chunk);
      const keep = heldBack(text);
      held = text.slice(text.length - keep);
      return forward(text.slice(0, text.length - keep));
    },
    flush() {
      const rest = hideSecrets(held);
      held = "";
      return forward(rest);
    },
  };
}
