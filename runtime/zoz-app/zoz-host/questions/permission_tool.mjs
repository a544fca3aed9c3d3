// The permission tool a provider calls before it uses one of its tools (a Model
// Context Protocol server on standard streams). It hands the question to the engine
// over the Unix socket named by its one argument and gives the provider the engine's
// answer as {behavior: "allow", updatedInput} or {behavior: "deny", message}.
import { createConnection } from "node:net";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";
import { PERMISSION_TOOL } from "./question_channel.mjs";

const socketPath = process.argv[2];
const NO_ANSWER = { allow: false, message: "Il motore degli agenti non ha risposto" };
const NO_TOOL_INPUT = "Permesso negato: la richiesta non indica gli argomenti dello strumento";

// One connection to the engine for all of this server's questions, answered by id.
const waiting = new Map();
let nextId = 1;
let answers = "";
const engine = createConnection(socketPath);
engine.setEncoding("utf8");
engine.on("data", (chunk) => {
  answers += chunk;
  for (let end = answers.indexOf("\n"); end !== -1; end = answers.indexOf("\n")) {
    const line = answers.slice(0, end);
    answers = answers.slice(end + 1);
    try {
      const answer = JSON.parse(line);
      waiting.get(answer.id)?.(answer);
      waiting.delete(answer.id);
    } catch {
      // not an answer
    }
  }
});
const noAnswers = () => {
  for (const resolve of waiting.values()) resolve(NO_ANSWER);
  waiting.clear();
};
engine.on("error", noAnswers);
engine.on("close", noAnswers);

function askEngine(question) {
  if (engine.destroyed) return Promise.resolve(NO_ANSWER);
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    engine.write(`${JSON.stringify({ id, ...question })}\n`);
  });
}

const server = new Server({ name: "ruvovi", version: "1.0.0" }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({
  tools: [
    {
      name: PERMISSION_TOOL,
      description: "Asks the user whether a tool may run.",
      inputSchema: {
        type: "object",
        properties: {
          tool_name: { type: "string" },
          input: { type: "object" },
          tool_use_id: { type: "string" },
        },
        required: ["tool_name", "input"],
      },
    },
  ],
}));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  if (request.params.name !== PERMISSION_TOOL) {
    return {
      isError: true,
      content: [{ type: "text", text: `Unknown tool: ${request.params.name}` }],
    };
  }
  const args = request.params.arguments ?? {};
  const { input } = args;
  // Allowing would hand the tool arguments back: without them there is nothing to allow.
  if (input === null || typeof input !== "object" || Array.isArray(input)) {
    return {
      content: [
        { type: "text", text: JSON.stringify({ behavior: "deny", message: NO_TOOL_INPUT }) },
      ],
    };
  }
  const answer = await askEngine({ toolName: String(args.tool_name ?? ""), input });
  const decision =
    answer.allow === true
      ? { behavior: "allow", updatedInput: input }
      : {
          behavior: "deny",
          message: typeof answer.message === "string" ? answer.message : "Permesso negato",
        };
  return { content: [{ type: "text", text: JSON.stringify(decision) }] };
});
await server.connect(new StdioServerTransport());
