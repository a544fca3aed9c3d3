// A process's resident memory as Linux counts it: {rssMiB, pssMiB} from smaps_rollup.
import { readFileSync } from "node:fs";

const KIB_PER_MIB = 1024;

export function processMemory(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)[1]) / KIB_PER_MIB;
  return { rssMiB: field("Rss"), pssMiB: field("Pss") };
}
