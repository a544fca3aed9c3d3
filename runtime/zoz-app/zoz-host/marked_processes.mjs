// What carries this engine's mark, found in /proc whoever its parent is by now: a
// process that left its group (a session of its own) still ends with the engine.
import { readdirSync } from "node:fs";
import { ENGINE_MARK } from "./children.mjs";
import { environmentHas } from "./runs/process_group.mjs";

// Scans again while a scan finds some, as a killed process may have started another.
const SCANS = 10;

export function endMarkedProcesses(mark = process.env[ENGINE_MARK]) {
  if (!mark) return;
  const entry = `${ENGINE_MARK}=${mark}`;
  for (let scan = 0; scan < SCANS; scan += 1) {
    let found = 0;
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
      if (!environmentHas(name, entry)) continue;
      try {
        process.kill(Number(name), "SIGKILL");
        found += 1;
      } catch {
        // gone meanwhile
      }
    }
    if (found === 0) return;
  }
}
