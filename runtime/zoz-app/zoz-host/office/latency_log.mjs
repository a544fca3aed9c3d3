// home/.rovidarari/zoz/office/latency.jsonl: one {receivedAt, sample} line per
// sample, its last 1,000 lines kept. Written whole and synchronously, so that
// samples recorded together never interleave.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { writePrivateFile } from "../private_file.mjs";
import { officeFolder } from "./store.mjs";

const MAX_SAMPLE_BYTES = 4096;
const KEPT_LINES = 1000;
const TOO_LARGE = "Campione di latenza troppo grande: al massimo 4 KiB in JSON";

function sampleText(sample) {
  if (sample === undefined) throw new Error("Il campo sample è obbligatorio");
  let text;
  try {
    text = JSON.stringify(sample);
  } catch {
    throw new Error(TOO_LARGE); // nested beyond what can be written out
  }
  if (Buffer.byteLength(text) > MAX_SAMPLE_BYTES) throw new Error(TOO_LARGE);
  return text;
}

function keptLines() {
  try {
    return readFileSync(join(officeFolder(), "latency.jsonl"), "utf8").split("\n").filter(Boolean);
  } catch {
    return []; // no samples yet
  }
}

// The number of lines the log holds now.
export function recordLatency(sample) {
  const line = `{"receivedAt":${JSON.stringify(new Date().toISOString())},"sample":${sampleText(sample)}}`;
  const lines = [...keptLines(), line].slice(-KEPT_LINES);
  writePrivateFile(officeFolder(), "latency.jsonl", `${lines.join("\n")}\n`);
  return lines.length;
}
