// The bare baseline of a photo prepare: reads a base64 data URL from standard input,
// decodes it and writes the bytes to the file named by its argument.
import { writeFileSync } from "node:fs";

const chunks = [];
process.stdin.on("data", (chunk) => chunks.push(chunk));
process.stdin.on("end", () => {
  const text = Buffer.concat(chunks).toString("latin1");
  writeFileSync(process.argv[2], Buffer.from(text.slice(text.indexOf(",") + 1), "base64"), { mode: 0o600 });
});
