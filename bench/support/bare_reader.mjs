// The bare baseline: a Node process that starts a program itself (`copies` of it at
// once, default 1), writes `input` to each one's standard input and reads their output
// line by line, parsing each line as JSON when asked to (as the engine parses a
// provider's); prints the milliseconds until the last of `lines` lines of every copy.
// With --agent-weight each copy runs as the engine runs an agent's program: detached,
// in a session of its own at a background job's weight.
//   node bare_reader.mjs [--copies=N] [--agent-weight] <lines> <json|text> <input> <program> [args...]
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { lowerSessionWeight } from "../../runtime/zoz-app/zoz-host/session_weight.mjs";

const argv = process.argv.slice(2);
let copies = 1;
let agentWeight = false;
while (argv[0]?.startsWith("--")) {
  const option = argv.shift();
  if (option === "--agent-weight") agentWeight = true;
  else if (option.startsWith("--copies=")) copies = Number(option.slice("--copies=".length));
  else throw new Error(`unknown option ${option}`);
}
const [lines, format, input, program, ...args] = argv;
const expected = Number(lines) * copies;
const start = performance.now();
let seen = 0;
for (let copy = 0; copy < copies; copy += 1) {
  const child = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"], detached: agentWeight });
  if (agentWeight) lowerSessionWeight(child);
  child.stdin.end(input);
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (format === "json") JSON.parse(line);
    seen += 1;
    if (seen === expected) process.stdout.write(`${performance.now() - start}\n`);
  });
}
