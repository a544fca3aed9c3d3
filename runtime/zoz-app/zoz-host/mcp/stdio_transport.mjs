// A tool server over its standard streams, read by the engine's line reader: a message
// longer than the line cap is dropped, the requests still waiting for an answer fail
// at once with the note that says so, and reading goes on.
import { PassThrough } from "node:stream";
import { deserializeMessage, serializeMessage } from "@modelcontextprotocol/sdk/shared/stdio.js";
import { spawnEngineChild } from "../children.mjs";
import { LINE_DROPPED, readLines } from "../line_reader.mjs";

// The error code of the answers given in place of a dropped one.
export const LINE_DROPPED_CODE = -32050;

export class StdioTransport {
  // { command, args, cwd, env }
  constructor(program) {
    this.program = program;
    this.stderr = new PassThrough(); // there before the start, so nothing said early is missed
    this.waiting = new Set(); // ids of the requests sent and not answered
    this.child = null;
  }

  get pid() {
    return this.child?.pid ?? null;
  }

  start() {
    const { command, args, cwd, env } = this.program;
    const child = spawnEngineChild(command, args, { cwd, env });
    this.child = child;
    child.stdin.on("error", (error) => this.onerror?.(error));
    child.stderr.pipe(this.stderr);
    readLines(child.stdout, {
      onLine: (line) => this.receive(line),
      onOverlong: () => this.failWaiting(),
    });
    child.once("close", () => this.onclose?.());
    return new Promise((resolve, reject) => {
      child.once("spawn", resolve);
      child.once("error", (error) => {
        reject(error);
        this.onerror?.(error);
      });
    });
  }

  receive(line) {
    let message;
    try {
      message = deserializeMessage(line);
    } catch (error) {
      this.onerror?.(error);
      return;
    }
    if (!("method" in message)) this.waiting.delete(message.id);
    this.onmessage?.(message);
  }

  failWaiting() {
    const ids = [...this.waiting];
    this.waiting.clear();
    const error = { code: LINE_DROPPED_CODE, message: LINE_DROPPED };
    for (const id of ids) this.onmessage?.({ jsonrpc: "2.0", id, error });
  }

  send(message) {
    const stdin = this.child?.stdin;
    if (!stdin?.writable) return Promise.reject(new Error("Not connected"));
    if ("method" in message && "id" in message) this.waiting.add(message.id);
    return new Promise((resolve) => {
      if (stdin.write(serializeMessage(message))) resolve();
      else stdin.once("drain", resolve);
    });
  }

  async close() {
    this.child?.stdin.end();
    this.child?.kill("SIGKILL");
  }
}
