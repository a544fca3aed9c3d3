// What must not outlive the engine: a module that starts children or makes folders
// names how to end them when it loads, so that only what was loaded is ended. The
// last named ends first, as what a module uses loads before it.
const endings = [];

export function atEngineExit(end) {
  endings.push(end);
}

export function endAtEngineExit() {
  for (const end of endings.toReversed()) end();
}
