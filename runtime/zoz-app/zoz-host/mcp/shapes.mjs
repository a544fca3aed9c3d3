// The accepted request shapes:
//   server: {id, transport: "stdio", command, args, env} or {id, transport: "http", url, headers}
//   call: {server, tool, arguments, cwd, accountId, projectId, timeoutMs}
import { INVALID_CALL, INVALID_SERVER, INVALID_SERVERS } from "./texts.mjs";

const MAX_CALL_MS = 10 * 60 * 1000;
const isText = (value) => typeof value === "string";
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const textMap = (value) => value == null || (isObject(value) && Object.values(value).every(isText));
const optionalText = (value) => value == null || isText(value);

function checkServer(server) {
  const valid =
    isObject(server) &&
    isText(server.id) &&
    server.id !== "" &&
    ((server.transport === "stdio" &&
      isText(server.command) &&
      server.command !== "" &&
      (server.args == null || (Array.isArray(server.args) && server.args.every(isText))) &&
      textMap(server.env)) ||
      (server.transport === "http" &&
        isText(server.url) &&
        URL.canParse(server.url) &&
        textMap(server.headers)));
  if (!valid) throw new Error(INVALID_SERVER);
  return server.transport === "stdio"
    ? {
        id: server.id,
        transport: "stdio",
        command: server.command,
        args: server.args ?? [],
        env: server.env ?? {},
      }
    : { id: server.id, transport: "http", url: server.url, headers: server.headers ?? {} };
}

export function checkServers(servers) {
  if (!Array.isArray(servers)) throw new Error(INVALID_SERVERS);
  return servers.map(checkServer);
}

export function checkCall(input) {
  const valid =
    isText(input.tool) &&
    input.tool !== "" &&
    (input.arguments == null || isObject(input.arguments)) &&
    isText(input.cwd) &&
    isText(input.accountId) &&
    optionalText(input.projectId) &&
    (input.timeoutMs == null ||
      (Number.isInteger(input.timeoutMs) && input.timeoutMs > 0 && input.timeoutMs <= MAX_CALL_MS));
  if (!valid) throw new Error(INVALID_CALL);
  return { ...input, server: checkServer(input.server) };
}
