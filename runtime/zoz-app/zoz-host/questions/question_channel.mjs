// The engine's end of the permission tool: a Unix socket in a private folder, one
// connection per question. Each question goes out as a session event with a
// `requestId` and waits there until it is answered, denied or withdrawn.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const TOOL_SCRIPT = fileURLToPath(new URL("./permission_tool.mjs", import.meta.url));
const SERVER_NAME = "ruvovi";
export const PERMISSION_TOOL = "permission_prompt";
const QUESTION_LIMIT = 1 << 20;

// Reads the one question line of a connection; gives null for anything else.
function readQuestion(socket, onQuestion) {
  let buffered = "";
  socket.setEncoding("utf8");
  socket.on("error", () => {});
  socket.on("data", (chunk) => {
    buffered += chunk;
    const end = buffered.indexOf("\n");
    if (end === -1) {
      if (buffered.length > QUESTION_LIMIT) socket.destroy();
      return;
    }
    socket.removeAllListeners("data");
    let question = null;
    try {
      question = JSON.parse(buffered.slice(0, end));
    } catch {
      // not a question
    }
    if (question === null || typeof question !== "object" || typeof question.toolName !== "string") {
      socket.destroy();
      return;
    }
    onQuestion(question);
  });
}

export async function openQuestionChannel({ sessionKey, providerId, emit }) {
  const folder = mkdtempSync(join(tmpdir(), "zoz-questions-")); // mode 0700
  const socketPath = join(folder, "socket");
  const configPath = join(folder, "mcp.json");
  const open = new Map(); // requestId -> the asking connection

  const ended = (requestId, reason) => emit({ type: "sessionRequestEnded", sessionKey, requestId, reason });
  const settle = (requestId, answer, reason) => {
    const socket = open.get(requestId);
    if (!socket) return false;
    open.delete(requestId);
    socket.end(`${JSON.stringify(answer)}\n`);
    ended(requestId, reason);
    return true;
  };

  const server = createServer((socket) => {
    readQuestion(socket, ({ toolName, input }) => {
      const requestId = randomUUID();
      open.set(requestId, socket);
      socket.once("close", () => {
        if (open.delete(requestId)) ended(requestId, "withdrawn");
      });
      emit({ type: "sessionRequest", sessionKey, providerId, requestId, toolName, input: input ?? null });
    });
  });
  try {
    await new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(socketPath, resolve);
    });
    const config = { mcpServers: { [SERVER_NAME]: { type: "stdio", command: process.execPath, args: [TOOL_SCRIPT, socketPath] } } };
    writeFileSync(configPath, JSON.stringify(config), { mode: 0o600, flag: "wx" });
  } catch (error) {
    server.close();
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }

  return {
    configPath,
    toolName: `mcp__${SERVER_NAME}__${PERMISSION_TOOL}`,
    respond(requestId, answer) {
      if (!settle(requestId, answer, "answered")) throw new Error(`Richiesta sconosciuta: ${requestId}`);
    },
    denyAll() {
      for (const requestId of [...open.keys()]) {
        settle(requestId, { allow: false, message: "Sessione interrotta" }, "aborted");
      }
    },
    close() {
      for (const socket of open.values()) socket.destroy();
      server.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
