// The agent engine: reads requests from standard input, one JSON object per line,
// and writes "response" and "event" lines to standard output.
import { createInterface } from "node:readline";
import { flushOutput, writeOutputLine } from "./output_gate.mjs";
import { createProtocol } from "./protocol.mjs";
import { methods } from "./methods/index.mjs";
import { ENGINE_MARK } from "./children.mjs";
import { startTime } from "./runs/process_group.mjs";
import { endAtEngineExit } from "./engine_exit.mjs";
import { endMarkedProcesses } from "./marked_processes.mjs";

// Standard output carries protocol lines only: any console output goes to standard error.
for (const name of ["log", "info", "debug", "warn"]) {
  console[name] = console.error;
}

// All this engine starts carries its mark, by which the host ends them should it die.
process.env[ENGINE_MARK] = `${process.pid}:${startTime(process.pid)}`;

const protocol = createProtocol({
  methods,
  writeLine: writeOutputLine,
});

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on("line", protocol.handleLine);
input.on("close", () => process.exit(0));
// Provider runs, logins, office children and MCP stdio servers lead process groups of
// their own: they end with the engine, and the permission tool's folders go with it.
// Then whatever still carries the engine's mark ends, wherever it went.
process.on("exit", () => {
  flushOutput();
  endAtEngineExit();
  endMarkedProcesses();
});

// The host closing its read end must not turn into a crash report on standard error.
process.stdout.on("error", () => process.exit(0));
