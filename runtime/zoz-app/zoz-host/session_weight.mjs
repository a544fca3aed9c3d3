// A detached child starts a session of its own, and where the kernel groups
// scheduling by session (autogroup), each agent would weigh as much as the whole
// application: sixty-four agents starting together leave the engine a sixty-fifth
// of the processor. Their group is lowered to the weight of a background job.
//
// Without CAP_SYS_ADMIN (any user's own engine) the kernel takes one such write per
// tenth of a second, machine-wide, and refuses the others with EAGAIN: the runs of a
// burst of starts wait in order for their turn.
import { writeFileSync } from "node:fs";

const AGENT_GROUP_NICE = "10";
const TURN_MS = 100;

const waiting = [];
let turn = null;

// A child reaped by Node has an exit code or signal; until then its pid is not reused.
const running = (child) => child.exitCode === null && child.signalCode === null;

function lowerWaiting() {
  turn = null;
  while (waiting.length > 0) {
    const child = waiting[0];
    try {
      if (running(child)) writeFileSync(`/proc/${child.pid}/autogroup`, AGENT_GROUP_NICE);
    } catch (error) {
      if (error.code === "EAGAIN") {
        turn = setTimeout(lowerWaiting, TURN_MS);
        turn.unref();
        return;
      }
      // no autogroup here, or the child is gone already
    }
    waiting.shift();
  }
}

export function lowerSessionWeight(child) {
  waiting.push(child);
  if (!turn) lowerWaiting();
}
