// The Model Context Protocol methods: credentials, OAuth logins, tool lists and tool calls.
import { mcpCredentials } from "../mcp/credentials.mjs";
import { idsDefinedTwice } from "../mcp/definition.mjs";
import { startLogin } from "../mcp/login.mjs";
import { oauthStore } from "../mcp/oauth_store.mjs";
import { checkCall, checkServers } from "../mcp/shapes.mjs";
import { callTool, listTools } from "../mcp/tools.mjs";

const credentials = mcpCredentials();
const oauth = oauthStore();

export const mcpMethods = {
  mcpListCredentials: async (request) => credentials.list(request),
  async mcpSetCredential(request) {
    await credentials.set(request);
    return { stored: true };
  },
  mcpDeleteCredential: async (request) => ({ removed: await credentials.remove(request) }),
  async mcpForgetServerCredentials(request) {
    await credentials.forgetServer(request.serverId);
    await oauth.forget(request.serverId);
    return { forgotten: true };
  },
  mcpListOAuth: async () => oauth.list(),
  mcpLogin: (request, { emit }) => startLogin(request, emit),
  async mcpListTools(request) {
    const servers = checkServers(request.servers);
    const definedTwice = idsDefinedTwice(servers);
    return listTools(servers, request.cwd, (server) =>
      credentials.forServer(
        request.accountId,
        request.projectId,
        server,
        definedTwice.has(server.id),
      ),
    );
  },
  async mcpCall(request) {
    const call = checkCall(request);
    return callTool(call, await credentials.forServer(call.accountId, call.projectId, call.server));
  },
};
