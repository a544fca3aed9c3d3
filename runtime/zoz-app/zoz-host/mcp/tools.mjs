// Listing and calling the tools of MCP servers.
import { LIMITS } from "./connection.mjs";
import { withConnection } from "./pool.mjs";

const MAX_PAGES = 50;

async function listOne(server, cwd, credentials) {
  return withConnection(server, cwd, credentials, (connection) =>
    connection.step(async (options) => {
      const tools = [];
      let cursor;
      for (let page = 0; page < MAX_PAGES; page++) {
        const answer = await connection.client.listTools(
          cursor === undefined ? {} : { cursor },
          options,
        );
        for (const tool of answer.tools)
          tools.push({
            name: tool.name,
            description: tool.description ?? "",
            inputSchema: tool.inputSchema,
          });
        cursor = answer.nextCursor;
        if (cursor === undefined) break;
      }
      return tools;
    }, LIMITS.listMs),
  );
}

// Each server on its own: one failing leaves the others' answers whole.
export function listTools(servers, cwd, credentialsOf) {
  return Promise.all(
    servers.map(async (server) => {
      try {
        const tools = await listOne(server, cwd, await credentialsOf(server));
        return { serverId: server.id, ok: true, tools, error: null };
      } catch (error) {
        return { serverId: server.id, ok: false, tools: [], error: error.message };
      }
    }),
  );
}

export async function callTool(call, credentials) {
  const limit = call.timeoutMs ?? LIMITS.callMs;
  const answer = await withConnection(call.server, call.cwd, credentials, (connection) =>
    connection.step(
      (options) =>
        connection.client.callTool(
          { name: call.tool, arguments: call.arguments ?? {} },
          undefined,
          options,
        ),
      limit,
    ),
  );
  return {
    content: answer.content ?? [],
    isError: answer.isError === true,
    structuredContent: answer.structuredContent ?? null,
  };
}
