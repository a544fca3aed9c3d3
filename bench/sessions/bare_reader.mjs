// The bare baseline: a Node process that starts the stand-in `claude` itself and
// parses its output lines; prints the milliseconds until the last of `count` events.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [standin, count] = process.argv.slice(2);
const expected = Number(count) + 2; // init and result around the messages
const start = performance.now();
const child = spawn(process.execPath, [standin], { stdio: ["pipe", "pipe", "inherit"] });
child.stdin.end(`FLOOD ${count}`);
let seen = 0;
createInterface({ input: child.stdout }).on("line", (line) => {
  JSON.parse(line);
  seen += 1;
  if (seen === expected) process.stdout.write(`${performance.now() - start}\n`);
});
