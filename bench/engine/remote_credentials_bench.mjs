// "remoteCredentialsStatus" (three keyring lookups) through the engine, median of
// many, beside three bare `secret-tool lookup` runs, taken in turns in the same run,
// against a private unlocked keyring.
//   node bench/engine/remote_credentials_bench.mjs [rounds]
import { execFileSync } from "node:child_process";
import { startEngine } from "../../runtime/zoz-app/fixtures/engine_child.mjs";
import { startKeyring } from "../../runtime/zoz-app/fixtures/keyring_session.mjs";
import { besideBare, timed } from "./timing.mjs";

const rounds = Number(process.argv[2] ?? 40);

const keyring = await startKeyring();
const engine = startEngine({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
await engine.call({ method: "setClaudeCodeRemoteToken", token: "bench-token" });
const env = { PATH: process.env.PATH, HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address };
const bareLookup = (credential) => {
  try {
    execFileSync("secret-tool", ["lookup", "service", "com.rovidarari.ruvovi", "credential", credential], { env, stdio: "ignore" });
  } catch {
    // exit 1: not stored
  }
};
const throughEngine = [];
const bare = [];
for (let i = 0; i < rounds; i += 1) {
  throughEngine.push(await timed(() => engine.call({ method: "remoteCredentialsStatus" })));
  bare.push(await timed(() => ["claude-code-remote-token", "copilot-remote-token", "cursor-remote-login"].forEach(bareLookup)));
}
await engine.call({ method: "removeClaudeCodeRemoteToken" });
await engine.stop();
await keyring.stop();
const report = { rounds, ...besideBare(throughEngine, bare) };
console.log(JSON.stringify(report));
