// The median time from the stand-in `claude`'s permission-tool call to its answer,
// with "respondRequest" sent as soon as the request event appears, beside the same
// call to a tool server that answers at once, in the same run.
//   node bench/engine/permission_round_trip_bench.mjs [calls]
import { fileURLToPath } from "node:url";
import { startEngine } from "../../runtime/zoz-app/fixtures/engine_child.mjs";
import { besideBare } from "./timing.mjs";

const calls = Number(process.argv[2] ?? 200);
const instant = fileURLToPath(new URL("../../runtime/zoz-app/fixtures/instant_permission_tool.mjs", import.meta.url));

const engine = startEngine({ env: { STANDIN_INSTANT_TOOL: instant } });
const answering = setInterval(() => {}, 1000);
let answered = 0;
const answer = () => {
  for (; answered < engine.events.length; answered += 1) {
    const event = engine.events[answered];
    if (event.type === "sessionRequest") {
      engine.call({ method: "respondRequest", sessionKey: event.sessionKey, requestId: event.requestId, answer: { allow: true } });
    }
  }
};
engine.child.stdout.on("data", answer); // after the fixture has read the lines
await engine.call({ method: "prompt", sessionKey: "bench", providerId: "claude-code", cwd: engine.work, prompt: `BENCH ${calls}` });
const outcome = await engine.call({ method: "waitPrompt", sessionKey: "bench" });
clearInterval(answering);
await engine.stop();
if (outcome.state !== "completed") throw new Error(`the bench run failed: ${outcome.error}`);
const { engine: throughEngine, bare } = JSON.parse(outcome.text);
const report = { calls, ...besideBare(throughEngine, bare) };
console.log(JSON.stringify(report));
