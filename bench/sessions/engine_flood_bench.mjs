// The engine alone under a flood: 64 stand-in `claude` sessions of 20,000 events each
// at once, its standard output read line by line as fast as it comes, a small request
// ("catalog") sent every 200 ms. Reports the engine's resident memory at rest and at
// its peak, the small requests' round trips, and the milliseconds until every session
// had ended.
//   node bench/sessions/engine_flood_bench.mjs [sessions] [events]
import { readFileSync } from "node:fs";
import { startEngine } from "../../runtime/zoz-app/fixtures/engine_child.mjs";
import { median } from "../engine/timing.mjs";

const sessions = Number(process.argv[2] ?? 64);
const eventsEach = Number(process.argv[3] ?? 20000);
const SMALL_REQUEST_EVERY_MS = 200;
const MIB = 1024;

// The resident memory of a process now and at its peak so far, in MiB.
function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]) / MIB;
  return { now: field("VmRSS"), peak: field("VmHWM") };
}

let sessionEvents = 0;
let ended = 0;
let allEnded;
const allEndedPromise = new Promise((resolve) => { allEnded = resolve; });
const engine = startEngine({
  onEvent: (payload) => {
    if (payload.type === "sessionEvent") sessionEvents += 1;
    if (payload.type === "sessionEnded" && (ended += 1) === sessions) allEnded();
  },
});
const pid = engine.child.pid;
await engine.call({ method: "catalog" });
await new Promise((resolve) => setTimeout(resolve, 1000));
const idleMiB = residentMiB(pid).now;

const roundTrips = [];
let flooding = true;
const smallRequests = (async () => {
  while (flooding) {
    const start = performance.now();
    await engine.call({ method: "catalog" });
    roundTrips.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, SMALL_REQUEST_EVERY_MS));
  }
})();

const start = performance.now();
await Promise.all(Array.from({ length: sessions }, (_, i) => engine.call({
  method: "prompt", sessionKey: `flood-${i}`, providerId: "claude-code", cwd: engine.work, prompt: `FLOOD ${eventsEach}`,
})));
await allEndedPromise;
const floodMs = performance.now() - start;
flooding = false;
await smallRequests;
const peakMiB = residentMiB(pid).peak;
await engine.stop();

const sorted = [...roundTrips].sort((a, b) => a - b);
console.log(JSON.stringify({
  sessions, eventsEach,
  sessionEvents, expectedSessionEvents: sessions * (eventsEach + 2),
  floodMs: Math.round(floodMs),
  engineIdleMiB: Math.round(idleMiB), enginePeakMiB: Math.round(peakMiB), peakOverIdleMiB: Math.round(peakMiB - idleMiB),
  smallRequests: roundTrips.length,
  smallRequestMs: { median: median(sorted), p99: sorted[Math.floor(sorted.length * 0.99)], worst: sorted.at(-1) },
}));
