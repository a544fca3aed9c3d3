// The engine's side of the JSON-lines protocol: one request object per input line,
// one "response" line per request and any number of "event" lines on output.

const DEFAULT_ERROR = "Errore del motore degli agenti";

function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string" && error.message !== "") return error.message;
  return DEFAULT_ERROR;
}

// JSON.stringify writes a lone surrogate as a "\udXXXX" escape that strict readers
// refuse: such texts go out well formed, the half replaced by U+FFFD.
const wellFormed = (key, value) => (typeof value === "string" ? value.toWellFormed() : value);
function jsonLine(message) {
  const line = JSON.stringify(message);
  return line.includes("\\ud") ? JSON.stringify(message, wellFormed) : line;
}

// Payloads already written as JSON, each one a value between the same two texts:
// emit(form, value) writes the value as it is, `before` and `after` it (texts, or bytes
// of UTF-8 text, like the value) joined to the event line's own ends once per form.
export class JsonForm {
  constructor(before, after) {
    this.before = before;
    this.after = after;
  }
}

// Whether writing again what JSON.parse read from `text` would change it: jsonLine
// writes half a surrogate pair well formed, and JSON.stringify writes a negative zero
// (-0, -0.0, or a negative number too small for a double) as 0.
const REWRITTEN = /\\u[dD]|[:,[]\s*-(?:0|[\d.]+[eE]-)/;
export const rewrittenWhenWritten = (text) => REWRITTEN.test(text);

const EVENT_START = Buffer.from('{"type":"event","payload":');
const EVENT_END = Buffer.from("}");
const utf8 = (...pieces) => Buffer.concat(pieces.map((piece) => Buffer.from(piece)));

// methods: { name: async (request, context) => result }; writeLine: (text) => void.
// Requests run concurrently; each one is answered exactly once, whatever its handler does.
export function createProtocol({ methods, writeLine }) {
  const pending = new Set();

  const send = (message) => writeLine(jsonLine(message));
  const lineEnds = new WeakMap(); // form -> [its event line's start, its end]
  const lineEndsOf = (form) => {
    let ends = lineEnds.get(form);
    if (!ends) {
      ends = [utf8(EVENT_START, form.before), utf8(form.after, EVENT_END)];
      lineEnds.set(form, ends);
    }
    return ends;
  };
  const emit = (payload, value) => {
    if (!(payload instanceof JsonForm))
      return send({ type: "event", payload: payload === undefined ? null : payload });
    const [start, end] = lineEndsOf(payload);
    writeLine([start, value, end]);
  };
  const respond = (id, outcome) => send({ type: "response", id, ...outcome });
  // A result JSON cannot carry (a BigInt, a cycle) fails its own request only.
  const answer = (id, method, result) => {
    let line;
    try {
      line = jsonLine({
        type: "response",
        id,
        success: true,
        result: result === undefined ? null : result,
      });
    } catch {
      respond(id, { success: false, error: `Risultato non serializzabile: ${method}` });
      return;
    }
    writeLine(line);
  };

  async function run(request) {
    const method = request.method;
    if (typeof method !== "string") {
      throw new Error("Richiesta senza metodo");
    }
    const handler = Object.hasOwn(methods, method) ? methods[method] : undefined;
    if (typeof handler !== "function") {
      throw new Error(`Metodo sconosciuto: ${method}`);
    }
    return handler(request, { emit });
  }

  function handleLine(line) {
    const text = line.trim();
    if (text === "") return;
    let request;
    try {
      request = JSON.parse(text);
    } catch {
      return; // not a request: nothing to answer
    }
    if (request === null || typeof request !== "object" || Array.isArray(request)) return;
    if (typeof request.id !== "string") return; // an answer could not be matched by the host
    const { id, method } = request;
    const work = (async () => run(request))().then(
      (result) => answer(id, method, result),
      (error) => respond(id, { success: false, error: errorText(error) }),
    );
    pending.add(work);
    work.finally(() => pending.delete(work));
  }

  return { handleLine, emit, pendingCount: () => pending.size };
}
