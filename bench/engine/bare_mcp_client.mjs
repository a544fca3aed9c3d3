// The SDK's own client on the stdio fixture server, with nothing between: for each line
// holding a count on standard input, that many "echo" calls one after another, then a
// line with their calls per second.
//   node bare_mcp_client.mjs <fixture server>
import { createInterface } from "node:readline";
import { Client } from "../../runtime/zoz-app/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../runtime/zoz-app/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";

const client = new Client({ name: "bench", version: "1" });
await client.connect(new StdioClientTransport({ command: process.execPath, args: [process.argv[2]], stderr: "pipe" }));
for await (const line of createInterface({ input: process.stdin })) {
  const calls = Number(line);
  const start = performance.now();
  for (let i = 0; i < calls; i += 1) await client.callTool({ name: "echo", arguments: { text: "bench" } });
  process.stdout.write(`${(calls * 1000) / (performance.now() - start)}\n`);
}
await client.close();
