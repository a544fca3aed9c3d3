// "mcpCall" "echo" round trips per second through the engine on its pooled stdio
// fixture server, beside the SDK's own client calling the same server, in turns in
// the same run.
//   node bench/engine/mcp_call_bench.mjs [calls per turn] [turns]
// The engine's own copy of the SDK.
import { Client } from "../../runtime/zoz-app/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../runtime/zoz-app/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";
import { fileURLToPath } from "node:url";
import { startEngine } from "../../runtime/zoz-app/fixtures/engine_child.mjs";

const calls = Number(process.argv[2] ?? 200);
const turns = Number(process.argv[3] ?? 5);
const fixture = fileURLToPath(new URL("../../runtime/zoz-app/fixtures/mcp_tool_server.mjs", import.meta.url));
const arguments_ = { text: "bench" };
const perSecond = async (call) => {
  const start = performance.now();
  for (let i = 0; i < calls; i += 1) await call();
  return (calls * 1000) / (performance.now() - start);
};

const engine = startEngine();
const server = { id: "fixture", transport: "stdio", command: process.execPath, args: [fixture], env: {} };
const throughEngine = () => engine.call({ method: "mcpCall", server, tool: "echo", arguments: arguments_, cwd: engine.work, accountId: "bench", projectId: null });
const bare = new Client({ name: "bench", version: "1" });
await bare.connect(new StdioClientTransport({ command: process.execPath, args: [fixture], stderr: "pipe" }));
const bareCall = () => bare.callTool({ name: "echo", arguments: arguments_ });
await throughEngine();
await bareCall();

const rates = { engine: [], bare: [] };
for (let turn = 0; turn < turns; turn += 1) {
  rates.engine.push(await perSecond(throughEngine));
  rates.bare.push(await perSecond(bareCall));
}
const best = (values) => Math.max(...values);
console.log(JSON.stringify({
  engine_calls_per_s: Math.round(best(rates.engine)),
  bare_calls_per_s: Math.round(best(rates.bare)),
  ratio: Number((best(rates.engine) / best(rates.bare)).toFixed(2)),
}));
await bare.close();
await engine.stop();
