// One office child: reads its job, one JSON object, from standard input, does it and
// writes {result} or {error} as one JSON line to standard output, then ends.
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
  let job = null;
  try {
    job = JSON.parse(Buffer.concat(chunks).toString("utf8"));
  } catch {
    // answered as an unknown job
  }
  setTimeout(() => process.stdout.write(`${JSON.stringify(answer(job))}\n`), delayMs);
});
