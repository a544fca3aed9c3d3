// The live members of a process group, read from /proc; zombies do not count.
import { readdirSync, readFileSync } from "node:fs";

// stat fields after the command's closing parenthesis: state, ppid, pgrp, ...
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

// A process's state letter and its start time in clock ticks since boot, which tells it
// from a later process given the same pid; null when it is gone.
export function processStat(pid) {
  try {
    const fields = statFields(pid);
    return { state: fields[0], start: fields[19] ?? null };
  } catch {
    return null;
  }
}

// The start time of a process that still runs: null when it is gone or has ended and
// waits to be reaped, which where init does not reap orphans can be for ever.
export function startTime(pid) {
  const stat = processStat(pid);
  return stat && stat.state !== "Z" && stat.state !== "X" ? stat.start : null;
}

export function groupMembers(pgid) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const [state, , group] = statFields(name);
      if (Number(group) === pgid && state !== "Z") found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

export function environmentHas(pid, entry) {
  try {
    return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(entry);
  } catch {
    return false;
  }
}

export function signalGroup(pgid, signal) {
  try {
    process.kill(-pgid, signal);
  } catch {
    // the group is gone already
  }
}
