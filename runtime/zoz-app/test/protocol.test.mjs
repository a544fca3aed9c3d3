import { test } from "node:test";
import assert from "node:assert/strict";
import { createProtocol, JsonForm, rewrittenWhenWritten } from "../zoz-host/protocol.mjs";

function harness(methods) {
  const lines = [];
  const protocol = createProtocol({ methods, writeLine: (text) => lines.push(JSON.parse(text)) });
  const settled = async () => {
    while (protocol.pendingCount() > 0) await new Promise((resolve) => setImmediate(resolve));
  };
  return { protocol, lines, settled };
}

test("every request is answered exactly once, matched by id", async () => {
  const cases = [
    { name: "value", handler: () => 42, expected: { success: true, result: 42 } },
    {
      name: "async value",
      handler: async () => ({ a: 1 }),
      expected: { success: true, result: { a: 1 } },
    },
    {
      name: "undefined result",
      handler: () => undefined,
      expected: { success: true, result: null },
    },
    {
      name: "throws",
      handler: () => {
        throw new Error("rotto");
      },
      expected: { success: false, error: "rotto" },
    },
    {
      name: "rejects",
      handler: async () => {
        throw new Error("no");
      },
      expected: { success: false, error: "no" },
    },
    {
      name: "rejects with text",
      handler: () => Promise.reject("testo"),
      expected: { success: false, error: "testo" },
    },
    {
      name: "rejects with nothing",
      handler: () => Promise.reject(undefined),
      expected: { success: false, error: "Errore del motore degli agenti" },
    },
  ];
  for (const { name, handler, expected } of cases) {
    const { protocol, lines, settled } = harness({ m: handler });
    protocol.handleLine(JSON.stringify({ id: "req-7", method: "m" }));
    await settled();
    assert.deepEqual(lines, [{ type: "response", id: "req-7", ...expected }], name);
  }
});

test("unknown and missing methods answer a clear error", async () => {
  const { protocol, lines, settled } = harness({ known: () => 1 });
  protocol.handleLine('{"id":"req-1","method":"nope"}');
  protocol.handleLine('{"id":"req-2"}');
  protocol.handleLine('{"id":"req-3","method":"toString"}');
  await settled();
  assert.deepEqual(lines, [
    { type: "response", id: "req-1", success: false, error: "Metodo sconosciuto: nope" },
    { type: "response", id: "req-2", success: false, error: "Richiesta senza metodo" },
    { type: "response", id: "req-3", success: false, error: "Metodo sconosciuto: toString" },
  ]);
});

test("lines that are not requests are ignored and reading goes on", async () => {
  const { protocol, lines, settled } = harness({ m: () => "ok" });
  for (const junk of [
    "",
    "   ",
    "plain text",
    "[1,2]",
    "null",
    '{"id":5,"method":"m"}',
    '{"method":"m"}',
    "{broken",
  ]) {
    protocol.handleLine(junk);
  }
  protocol.handleLine('  {"id":"req-9","method":"m"}\r');
  await settled();
  assert.deepEqual(lines, [{ type: "response", id: "req-9", success: true, result: "ok" }]);
});

test("requests run concurrently and answer in completion order", async () => {
  let releaseSlow;
  const slowGate = new Promise((resolve) => {
    releaseSlow = resolve;
  });
  const { protocol, lines, settled } = harness({
    slow: async () => {
      await slowGate;
      return "slow";
    },
    fast: () => "fast",
  });
  protocol.handleLine('{"id":"req-1","method":"slow"}');
  protocol.handleLine('{"id":"req-2","method":"fast"}');
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(
    lines.map((line) => line.id),
    ["req-2"],
  );
  releaseSlow();
  await settled();
  assert.deepEqual(
    lines.map((line) => line.id),
    ["req-2", "req-1"],
  );
});

test("handlers emit events before their response", async () => {
  const { protocol, lines, settled } = harness({
    talk: (request, { emit }) => {
      emit({ step: request.n });
      emit();
      return "done";
    },
  });
  protocol.handleLine('{"id":"req-1","method":"talk","n":3}');
  await settled();
  assert.deepEqual(lines, [
    { type: "event", payload: { step: 3 } },
    { type: "event", payload: null },
    { type: "response", id: "req-1", success: true, result: "done" },
  ]);
});

test("a result JSON cannot carry fails its own request and the rest go on", async () => {
  const unhandled = [];
  const record = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", record);
  try {
    const cyclic = {};
    cyclic.self = cyclic;
    let releaseSlow;
    const slowGate = new Promise((resolve) => {
      releaseSlow = resolve;
    });
    const { protocol, lines, settled } = harness({
      big: () => 10n,
      cycle: async () => cyclic,
      throwingToJson: () => ({
        toJSON() {
          throw new Error("no");
        },
      }),
      slow: async () => {
        await slowGate;
        return "still here";
      },
    });
    protocol.handleLine('{"id":"req-1","method":"slow"}');
    protocol.handleLine('{"id":"req-2","method":"big"}');
    protocol.handleLine('{"id":"req-3","method":"cycle"}');
    protocol.handleLine('{"id":"req-4","method":"throwingToJson"}');
    await new Promise((resolve) => setImmediate(resolve));
    releaseSlow();
    await settled();
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(lines.at(-1), {
      type: "response",
      id: "req-1",
      success: true,
      result: "still here",
    });
    const failures = lines.slice(0, -1).sort((a, b) => a.id.localeCompare(b.id));
    assert.deepEqual(failures, [
      { type: "response", id: "req-2", success: false, error: "Risultato non serializzabile: big" },
      {
        type: "response",
        id: "req-3",
        success: false,
        error: "Risultato non serializzabile: cycle",
      },
      {
        type: "response",
        id: "req-4",
        success: false,
        error: "Risultato non serializzabile: throwingToJson",
      },
    ]);
    assert.deepEqual(unhandled, []);
  } finally {
    process.off("unhandledRejection", record);
  }
});

// What the engine wrote before a payload could go out as it was read.
const writtenAgain = (text) =>
  JSON.parse(
    JSON.stringify(JSON.parse(text), (key, value) =>
      typeof value === "string" ? value.toWellFormed() : value,
    ),
  );

// A written line as text: a line may come as pieces, texts and UTF-8 bytes.
const lineText = (line) =>
  typeof line === "string"
    ? line
    : Buffer.concat(
        line.map((piece) => (typeof piece === "string" ? Buffer.from(piece) : piece)),
      ).toString();

test("a payload goes out as the JSON text it was read from, unless writing it again changes it", () => {
  const lines = [];
  const protocol = createProtocol({ methods: {}, writeLine: (line) => lines.push(lineText(line)) });
  const cases = [
    { text: '{ "b" : 2.50, "a":[1e2, 12345678901234567890], "a":"again" }', asIs: true },
    { text: '{"t":"\\u00e9 \\/ \\n \u2028","m":-5,"s":"x -0.5"}', asIs: true },
    { text: '{"n":-0}', asIs: false },
    { text: '{"t":"half \\ud83d of a face"}', asIs: false },
    { text: '{"t":"\\uDE00"}', asIs: false },
    { text: '{"n":-0.0}', asIs: false },
    { text: '{"n":[ -0e1]}', asIs: false },
    { text: '{"n":-1e-400}', asIs: false },
  ];
  for (const { text, asIs } of cases) {
    const bytes = Buffer.from(text);
    // As a text, and as bytes cut inside the form's start and the value's first piece.
    const forms = rewrittenWhenWritten(text)
      ? [[JSON.parse(text)]]
      : [
          [new JsonForm("", ""), text],
          [new JsonForm(bytes.subarray(0, 3), bytes.subarray(-1)), bytes.subarray(3, -1)],
        ];
    assert.equal(forms.length === 2, asIs, text);
    for (const [payload, value] of forms) {
      protocol.emit(payload, value);
      const line = lines.at(-1);
      if (asIs) assert.equal(line, `{"type":"event","payload":${text}}`);
      assert.deepEqual(JSON.parse(line), { type: "event", payload: writtenAgain(text) }, text);
    }
  }
});
