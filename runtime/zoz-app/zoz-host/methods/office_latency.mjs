// "recordOfficeLatency" {sample}: any JSON value of at most 4 KiB, kept with its
// receipt time in the office's latency log; answers the log's line count.
import { recordLatency } from "../office/latency_log.mjs";

function recordOfficeLatency(request) {
  return { count: recordLatency(request.sample) };
}

export const officeLatencyMethods = { recordOfficeLatency };
