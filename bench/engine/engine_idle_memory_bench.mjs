// An engine at rest, started and having answered one request, beside a bare idle
// Node (`setInterval(() => {}, 1e9)`), both alive at once so that they share the Node
// binary alike; resident (RSS) and proportional (PSS) memory, medians of a few rounds.
//   node bench/engine/engine_idle_memory_bench.mjs [rounds]
import { spawn } from "node:child_process";
import { once } from "node:events";
import { startEngine } from "../../runtime/zoz-app/fixtures/engine_child.mjs";
import { processMemory } from "./process_memory.mjs";
import { median } from "./timing.mjs";

const rounds = Number(process.argv[2] ?? 5);
const SETTLE_MS = 1500;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const samples = { engine: [], bare: [] };
for (let i = 0; i < rounds; i += 1) {
  const bare = spawn(process.execPath, ["-e", "setInterval(() => {}, 1e9)"], { stdio: "ignore" });
  const engine = startEngine();
  await engine.send({ method: "noSuchMethod" });
  await sleep(SETTLE_MS);
  samples.engine.push(processMemory(engine.child.pid));
  samples.bare.push(processMemory(bare.pid));
  bare.kill();
  await once(bare, "exit");
  await engine.stop();
}
const medians = (list) => ({ rssMiB: median(list.map((m) => m.rssMiB)), pssMiB: median(list.map((m) => m.pssMiB)) });
const engine = medians(samples.engine);
const bare = medians(samples.bare);
console.log(JSON.stringify({
  rounds, engine, bare,
  engineOverBareMiB: { rss: engine.rssMiB - bare.rssMiB, pss: engine.pssMiB - bare.pssMiB },
}));
