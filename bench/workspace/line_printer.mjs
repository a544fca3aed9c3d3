// The run benchmark's program: prints <count> numbered lines of 80 bytes each, newline
// not counted, in writes of 1,000 lines.
//   node line_printer.mjs <count>
const count = Number(process.argv[2]);
const line = (at) => `${String(at).padStart(8, "0")} ${"x".repeat(71)}\n`;
for (let at = 0; at < count; at += 1000) {
  let chunk = "";
  for (let each = at; each < Math.min(count, at + 1000); each += 1) chunk += line(each);
  process.stdout.write(chunk);
}
