// A stand-in engine for the host's tests: each method shows one behaviour of a real
// engine, good or bad.
import { spawn } from "node:child_process";
import { closeSync, readFileSync } from "node:fs";
import { createInterface } from "node:readline";

const write = (message) => process.stdout.write(JSON.stringify(message) + "\n");
const answer = (id, result) => write({ type: "response", id, success: true, result });

const methods = {
  // The raw line as the engine received it.
  echo: (request, raw) => answer(request.id, { raw }),
  // Answers after the given delay, so later requests overtake it.
  later: (request) => setTimeout(() => answer(request.id, request.n), request.delayMs),
  fail: (request) => write({ type: "response", id: request.id, success: false, error: request.error }),
  talk: (request) => {
    process.stdout.write("not json at all\n[1,2]\n\n");
    process.stdout.write(Buffer.from([0xff, 0xfe, 0x7b, 0x0a]));
    write({ type: "event", payload: { seen: request.id } });
    write({ type: "Event", payload: "wrong case" });
    write({ type: "event" });
    write({ type: "response", id: 42, result: "numeric id" });
    write({ type: "response", id: "req-0", result: "nobody waits" });
    answer(request.id, "talked");
  },
  crash: () => {
    process.stderr.write("first words\n");
    process.stderr.write(Buffer.from([0xc3, 0x28, 0x0a]));
    setImmediate(() => {
      throw new Error("kaputt");
    });
  },
  // Stops reading: later writes to the engine fail once it has exited.
  exitSoon: (request) => {
    answer(request.id, process.pid);
    setTimeout(() => process.exit(3), 20);
  },
  // Closes its end of standard input but keeps running.
  closeInput: (request) => {
    input.removeAllListeners("close");
    process.stdin.destroy();
    closeSync(0);  // Node keeps its standard descriptors open otherwise
    setInterval(() => {}, 1000);
    answer(request.id, "closed");
  },
  never: () => {},
  // `count` events of `bytes` pad each, numbered, then the answer.
  events: (request) => {
    const pad = "e".repeat(request.bytes);
    for (let n = 0; n < request.count; n += 1) write({ type: "event", payload: { n, pad } });
    answer(request.id, "sent");
  },
  flood: (request) => {
    // Far more than a pipe holds: a host that stops reading would block us here.
    const chunk = "x".repeat(1023) + "\n";
    for (let i = 0; i < request.kib; i += 1) process.stderr.write(chunk);
    answer(request.id, "flooded");
  },
  // A grandchild in the engine's process group, for the orphan checks.
  spawnSleeper: (request) => {
    const child = spawn("sleep", ["300"], { stdio: "ignore" });
    answer(request.id, child.pid);
  },
  // A grandchild marked in its environment, then the engine ends by itself.
  spawnMarkedAndExit: (request) => {
    const env = { ...process.env, RUVOVI_TEST_MARKER: request.marker };
    spawn("sleep", ["300"], { stdio: "ignore", env });
    answer(request.id, process.pid);
    setTimeout(() => process.exit(0), 20);
  },
  // Answers, then its event loop never runs again: it reads nothing more.
  stuck: (request) => {
    answer(request.id, process.pid);
    setImmediate(() => {
      for (;;);
    });
  },
  // One line of `bytes` bytes that is no message, then the answer.
  longLine: (request) => {
    process.stdout.write("x".repeat(request.bytes) + "\n");
    answer(request.id, "long");
  },
  // The environment block exactly as the engine was started with it.
  environ: (request) =>
    answer(request.id, readFileSync("/proc/self/environ", "utf8").split("\0").filter(Boolean)),
  pid: (request) => answer(request.id, process.pid),
  env: (request) => answer(request.id, process.env),
  cwd: (request) => answer(request.id, process.cwd()),
};

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on("line", (raw) => {
  const request = JSON.parse(raw);
  const method = methods[request.method];
  if (method) {
    method(request, raw);
  } else if (typeof request.method === "string") {
    // Any other method: the raw line, and which engine received it.
    answer(request.id, { raw, remoteRun: process.env.ZIVIVUV_REMOTE_RUN ?? null });
  } else {
    write({ type: "response", id: request.id, success: false, error: `unknown: ${request.method}` });
  }
});
input.on("close", () => process.exit(0));
