// The login runner's mask and silence limit, driven directly.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createLoginRunner } from "../zoz-host/logins/login_runner.mjs";
import { createOutputMask } from "../zoz-host/logins/output_mask.mjs";
import { ends } from "../fixtures/processes.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";

test("entered values never pass the mask, however the output is cut", () => {
  const secret = 'ghp_Sécret"Value\\42';
  const cases = [
    { values: [secret], output: `token ${secret} ok\n${secret}`, shown: "token ****** ok\n******" },
    { values: [""], output: "nothing to hide\n", shown: "nothing to hide\n" },
    { values: ["1"], output: "1) login\nchoice 1\n1\r\n", shown: "1) login\nchoice 1\n******\r\n" },
    { values: ["abcd", "1"], output: "abcabcd1\n1\n", shown: "abc******1\n******\n" },
    // Pasted with white space around it, the program echoes it trimmed.
    { values: [`  ${secret} \t`], output: `token ${secret}.\n`, shown: "token ******.\n" },
    { values: [" 2 "], output: "2\nchoice 2\n", shown: "******\nchoice 2\n" },
    // A value of several lines comes back a line at a time.
    {
      values: ["first-secret-line\r\n  second-secret-line  \nok"],
      output: "got first-secret-line\nand second-secret-line!\nok\nok?\n",
      shown: "got ******\nand ******!\n******\nok?\n",
    },
  ];
  for (const { values, output, shown } of cases) {
    for (const size of [1, 2, 3, 5, output.length]) {
      const mask = createOutputMask([...values]);
      let forwarded = "";
      for (let at = 0; at < output.length; at += size)
        forwarded += mask.push(output.slice(at, at + size));
      forwarded += mask.flush();
      assert.equal(forwarded, shown, `${JSON.stringify(values)} in pieces of ${size}`);
    }
  }
});

test("a login silent past its limit is ended as cancelled, with its group", async () => {
  const bin = temporaryFolder("zoz-login-");
  const standin = fileURLToPath(new URL("../fixtures/standin_copilot.mjs", import.meta.url));
  const program = join(bin, "copilot");
  writeFileSync(program, `#!/bin/sh\nexec '${process.execPath}' '${standin}' "$@"\n`);
  chmodSync(program, 0o755);
  const events = [];
  const runner = createLoginRunner({ idleMs: 1500 });
  const login = runner.login(
    { providerId: "copilot", program, account: { login: ["login"], status: null } },
    (event) => events.push(event),
  );
  while (!events.some((e) => e.text.includes("Paste")))
    await new Promise((resolve) => setTimeout(resolve, 20));
  const helper = Number(/helper (\d+)/.exec(events.map((e) => e.text).join(""))[1]);
  runner.input("hang");
  await assert.rejects(login, { message: "Accesso annullato" });
  assert.ok(await ends(helper));
  assert.deepEqual(await runner.cancel(), { cancelled: false });
});
