// Flow control toward the host: while the engine's standard output is backed up (a
// write returned false and 'drain' has not come yet), the readers held here take no
// more input, so that a flood waits in its pipe instead of in the engine's memory.
// They go on, in the order they were held, once the output drains.
export function outputFlow(output) {
  const held = new Set();
  let waiting = false;
  const resumeHeld = () => {
    waiting = false;
    const streams = [...held];
    held.clear();
    for (const stream of streams) stream.resume();
  };

  // Pauses `readable` after a chunk it gave while the output is backed up.
  function hold(readable) {
    readable.on("data", () => {
      if (!output.writableNeedDrain || held.has(readable)) return;
      if (!waiting) output.once("drain", resumeHeld);
      waiting = true;
      held.add(readable);
      readable.pause();
    });
    readable.once("close", () => held.delete(readable));
  }
  return { hold };
}

export const holdWhileStdoutBacksUp = outputFlow(process.stdout).hold;
