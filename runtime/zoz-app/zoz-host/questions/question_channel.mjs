// The engine's end of the permission tool: a Unix socket in a private folder, one
// connection per question. Each question goes out as a session event with a
// `requestId` and waits there until it is answered, denied or withdrawn.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { atEngineExit } from "../engine_exit.mjs";

const TOOL_SCRIPT = fileURLToPath(new URL("./permission_tool.mjs", import.meta.url));
const SERVER_NAME = "ruvovi";
export const PERMISSION_TOOL = "permission_prompt";
const QUESTION_LIMIT = 1 << 20;
// The private folders of open channels: an engine that exits with a run going removes them.
const openFolders = new Set();

// Reads question lines {id, toolName, input} from a tool server's connection; a
// line past the limit, or one that is not a question, ends the connection.
function readQuestions(socket, onQuestion) {
  let buffered = "";
  socket.setEncoding("utf8");
  socket.on("error", () => {});
  socket.on("data", (chunk) => {
    buffered += chunk;
    for (let end = buffered.indexOf("\n"); end !== -1; end = buffered.indexOf("\n")) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      let question = null;
      try {
        question = JSON.parse(line);
      } catch {
        // not a question
      }
      if (
        question === null ||
        typeof question !== "object" ||
        typeof question.toolName !== "string"
      ) {
        socket.destroy();
        return;
      }
      onQuestion(question);
    }
    if (buffered.length > QUESTION_LIMIT) socket.destroy();
  });
}

function removeFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
  openFolders.delete(folder);
}

// Removes every open channel's folder (the engine is exiting).
export function removeAllQuestionFolders() {
  for (const folder of [...openFolders]) removeFolder(folder);
}
atEngineExit(removeAllQuestionFolders);

export async function openQuestionChannel({ sessionKey, providerId, emit }) {
  const folder = mkdtempSync(join(tmpdir(), "zoz-questions-")); // mode 0700
  openFolders.add(folder);
  const socketPath = join(folder, "socket");
  const configPath = join(folder, "mcp.json");
  const open = new Map(); // requestId -> { socket, id }: the asking connection and its question id

  const ended = (requestId, reason) =>
    emit({ type: "sessionRequestEnded", sessionKey, requestId, reason });
  const settle = (requestId, answer, reason) => {
    const asked = open.get(requestId);
    if (!asked) return false;
    open.delete(requestId);
    asked.socket.write(`${JSON.stringify({ id: asked.id, ...answer })}\n`);
    ended(requestId, reason);
    return true;
  };

  const server = createServer((socket) => {
    const asked = new Set();
    socket.once("close", () => {
      for (const requestId of asked) if (open.delete(requestId)) ended(requestId, "withdrawn");
    });
    readQuestions(socket, ({ id, toolName, input }) => {
      const requestId = randomUUID();
      asked.add(requestId);
      open.set(requestId, { socket, id });
      emit({
        type: "sessionRequest",
        sessionKey,
        providerId,
        requestId,
        toolName,
        input: input ?? null,
      });
    });
  });
  try {
    await new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(socketPath, resolve);
    });
    const config = {
      mcpServers: {
        [SERVER_NAME]: {
          type: "stdio",
          command: process.execPath,
          args: [TOOL_SCRIPT, socketPath],
        },
      },
    };
    writeFileSync(configPath, JSON.stringify(config), { mode: 0o600, flag: "wx" });
  } catch (error) {
    server.close();
    removeFolder(folder);
    throw error;
  }

  return {
    configPath,
    toolName: `mcp__${SERVER_NAME}__${PERMISSION_TOOL}`,
    respond(requestId, answer) {
      if (!settle(requestId, answer, "answered"))
        throw new Error(`Richiesta sconosciuta: ${requestId}`);
    },
    denyAll() {
      for (const requestId of [...open.keys()]) {
        settle(requestId, { allow: false, message: "Sessione interrotta" }, "aborted");
      }
    },
    close() {
      for (const { socket } of open.values()) socket.destroy();
      server.close();
      removeFolder(folder);
    },
  };
}
