// An engine that answers every request at once, for measuring the host's own cost.
import { createInterface } from "node:readline";

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on("line", (line) => {
  const { id } = JSON.parse(line);
  process.stdout.write(JSON.stringify({ type: "response", id, success: true, result: null }) + "\n");
});
input.on("close", () => process.exit(0));
