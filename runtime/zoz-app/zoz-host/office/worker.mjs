// One office child: reads its job from standard input (a line with a JSON object of
// its members, then its `src` text to the end), does it and writes {result} or
// {error} as one JSON line to standard output, then ends.
import { officeTasks } from "./tasks.mjs";

// Test-only: holds the job back, so that a test can catch the child at work.
const delayMs = Number(process.env.ZIVIVUV_TEST_OFFICE_DELAY_MS ?? 0);

function answer(job) {
  try {
    const task = Object.hasOwn(officeTasks, job?.task) ? officeTasks[job.task] : null;
    if (!task) throw new Error("Lavoro sconosciuto");
    return { result: task(job) };
  } catch (error) {
    return { error: typeof error?.message === "string" ? error.message : String(error) };
  }
}

const chunks = [];
process.stdin.on("data", (chunk) => chunks.push(chunk));
process.stdin.on("end", () => {
  const input = Buffer.concat(chunks);
  const newline = input.indexOf(0x0a);
  let job = null;
  try {
    job = {
      ...JSON.parse(input.subarray(0, newline).toString("utf8")),
      src: input.subarray(newline + 1).toString("utf8"),
    };
  } catch {
    // answered as an unknown job
  }
  setTimeout(() => process.stdout.write(`${JSON.stringify(answer(job))}\n`), delayMs);
});
