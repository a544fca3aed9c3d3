// The Model Context Protocol methods: credentials, tool lists and tool calls.
import { mcpCredentials } from "../mcp/credentials.mjs";
import { checkCall, checkServers } from "../mcp/shapes.mjs";
import { callTool, listTools } from "../mcp/tools.mjs";

const credentials = mcpCredentials();
const OAUTH_KINDS = ["mcp-oauth-tokens", "mcp-oauth-client"];

export const mcpMethods = {
  mcpListCredentials: async (request) => credentials.list(request),
  async mcpSetCredential(request) {
    await credentials.set(request);
    return { stored: true };
  },
  mcpDeleteCredential: async (request) => ({ removed: await credentials.remove(request) }),
  async mcpForgetServerCredentials(request) {
    await credentials.forgetServer(request.serverId, OAUTH_KINDS);
    return { forgotten: true };
  },
  mcpListTools: async (request) => listTools(checkServers(request.servers), request.cwd,
    (server) => credentials.forServer(request.accountId, request.projectId, server.id)),
  async mcpCall(request) {
    const call = checkCall(request);
    return callTool(call, await credentials.forServer(call.accountId, call.projectId, call.server.id));
  },
};
