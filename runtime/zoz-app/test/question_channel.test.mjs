// The question channel's socket, spoken to directly: hostile peers and many cycles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createConnection } from "node:net";
import { dirname } from "node:path";
import { openQuestionChannel } from "../zoz-host/questions/question_channel.mjs";

const socketOf = (channel) =>
  JSON.parse(readFileSync(channel.configPath, "utf8")).mcpServers.ruvovi.args[1];
const openDescriptors = () => readdirSync("/proc/self/fd").length;

async function connected(path) {
  const socket = createConnection(path);
  socket.setEncoding("utf8");
  socket.on("error", () => {}); // a peer cut off may see a reset
  await once(socket, "connect");
  return socket;
}

test("a peer that floods, or sends what is not a question, is cut off", async () => {
  const events = [];
  const channel = await openQuestionChannel({
    sessionKey: "s",
    providerId: "claude-code",
    emit: (e) => events.push(e),
  });
  try {
    const path = socketOf(channel);
    assert.equal(statSync(dirname(path)).mode & 0o777, 0o700);
    assert.equal(statSync(channel.configPath).mode & 0o777, 0o600);
    for (const hostile of [
      "x".repeat(2 << 20),
      "not json\n",
      "[1]\n",
      '{"toolName":5}\n',
      `${"[".repeat(100000)}\n`,
    ]) {
      const socket = await connected(path);
      socket.write(hostile);
      await new Promise((resolve) => socket.once("close", resolve));
    }
    assert.deepEqual(events, []);

    // Two questions on one connection, answered out of order by id.
    const socket = await connected(path);
    socket.write(
      '{"id":1,"toolName":"Bash","input":{"command":"a"}}\n{"id":2,"toolName":"Edit","input":{}}\n',
    );
    while (events.length < 2) await new Promise((resolve) => setTimeout(resolve, 5));
    channel.respond(events[1].requestId, { allow: false, message: "no" });
    channel.respond(events[0].requestId, { allow: true });
    let answers = "";
    socket.on("data", (chunk) => {
      answers += chunk;
    });
    while (answers.split("\n").length < 3) await new Promise((resolve) => setTimeout(resolve, 5));
    assert.deepEqual(
      answers
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line)),
      [
        { id: 2, allow: false, message: "no" },
        { id: 1, allow: true },
      ],
    );
    socket.write('{"id":3,"toolName":"Bash","input":null}\n');
    while (events.filter((e) => e.type === "sessionRequest").length < 3)
      await new Promise((resolve) => setTimeout(resolve, 5));
    socket.destroy();
    const withdrawn = await new Promise((resolve) => {
      const check = () => {
        const found = events.find(
          (e) => e.type === "sessionRequestEnded" && e.reason === "withdrawn",
        );
        return found ? resolve(found) : setTimeout(check, 5);
      };
      check();
    });
    assert.equal(
      withdrawn.requestId,
      events.filter((e) => e.type === "sessionRequest")[2].requestId,
    );
  } finally {
    channel.close();
  }
});

test("many channels opened, asked and closed leave no descriptor or folder behind", async () => {
  const ask = async () => {
    const events = [];
    const channel = await openQuestionChannel({
      sessionKey: "c",
      providerId: "claude-code",
      emit: (e) => events.push(e),
    });
    const path = socketOf(channel);
    const socket = await connected(path);
    socket.write('{"id":1,"toolName":"Bash","input":{}}\n');
    while (events.length === 0) await new Promise((resolve) => setTimeout(resolve, 1));
    const reply = once(socket, "data");
    channel.respond(events[0].requestId, { allow: true });
    await reply;
    socket.destroy();
    channel.close();
    return dirname(path);
  };
  await ask(); // warm up
  const before = openDescriptors();
  const folders = [];
  for (let i = 0; i < 100; i += 1) folders.push(await ask());
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(openDescriptors() <= before + 2, `descriptors ${before} -> ${openDescriptors()}`);
  assert.ok(folders.every((folder) => !existsSync(folder)));
});
