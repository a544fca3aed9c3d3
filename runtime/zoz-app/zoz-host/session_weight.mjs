// A detached child starts a session of its own, and where the kernel groups
// scheduling by session (autogroup), each agent would weigh as much as the whole
// application: sixty-four agents starting together leave the engine a sixty-fifth
// of the processor. Their group is lowered to the weight of a background job.
import { writeFileSync } from "node:fs";

const AGENT_GROUP_NICE = "10";

export function lowerSessionWeight(pid) {
  try {
    writeFileSync(`/proc/${pid}/autogroup`, AGENT_GROUP_NICE);
  } catch {
    // no autogroup here, or the child is gone already
  }
}
