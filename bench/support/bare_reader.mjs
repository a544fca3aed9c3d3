// The bare baseline: a Node process that starts a program itself, writes `input` to
// its standard input and reads its output line by line, parsing each line as JSON
// when asked to (as the engine parses a provider's); prints the milliseconds until
// the last of `lines` lines.
//   node bare_reader.mjs <lines> <json|text> <input> <program> [args...]
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [lines, format, input, program, ...args] = process.argv.slice(2);
const expected = Number(lines);
const start = performance.now();
const child = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"] });
child.stdin.end(input);
let seen = 0;
createInterface({ input: child.stdout }).on("line", (line) => {
  if (format === "json") JSON.parse(line);
  seen += 1;
  if (seen === expected) process.stdout.write(`${performance.now() - start}\n`);
});
