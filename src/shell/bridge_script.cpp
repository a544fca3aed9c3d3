#include "shell/bridge_script.hpp"

namespace ruvovi {

std::string_view bridge_script() {
  // Commands travel as POST requests to the application's own scheme: the shell
  // checks their origin and knows the asking webview. Pushes from native code are
  // small script calls; a large payload is fetched from the scheme by its ticket.
  static constexpr std::string_view script = R"JS((() => {
  "use strict";
  const origin = "ruvovi://localhost";
  if (window.top !== window || location.origin !== origin || window.__RUVOVI__) return;

  class RawBytes {
    constructor(buffer) { this.buffer = buffer; }
  }
  function bytes(data) {
    if (data instanceof ArrayBuffer) return new RawBytes(data);
    if (ArrayBuffer.isView(data)) {
      return new RawBytes(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
    }
    throw new TypeError("bytes() takes an ArrayBuffer or a typed array");
  }

  async function settle(response) {
    if (response.status !== 200) throw await response.text();
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return await response.arrayBuffer();
    return JSON.parse(await response.text());
  }

  function invoke(name, args = {}) {
    let body;
    let type;
    try {
      if (args instanceof RawBytes) {
        body = args.buffer;
        type = "application/octet-stream";
      } else {
        body = JSON.stringify(args === undefined ? {} : args);
        type = "application/json";
      }
    } catch (error) {
      return Promise.reject(String(error));
    }
    return fetch(origin + "/__ipc/" + encodeURIComponent(String(name)), {
      method: "POST",
      headers: { "Content-Type": type },
      body,
    }).then(settle).catch((error) => { throw typeof error === "string" ? error : String(error); });
  }

  function fetchPayload(ticket) {
    return fetch(origin + "/__payload/" + ticket).then((response) => {
      if (response.status !== 200) throw new Error("payload " + ticket + " is gone");
      return response.text();
    }).then(JSON.parse);
  }

  // Keeps delivery in arrival order while a large payload is being fetched.
  function deliverInOrder(queue, payload, ticket, deliver) {
    const ready = ticket ? fetchPayload(ticket) : Promise.resolve(payload);
    queue.last = queue.last.then(() => ready).then(deliver, (error) => console.error(error));
  }

  const listeners = new Map();
  const eventQueue = { last: Promise.resolve() };
  let nextListener = 1;
  function listen(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    });
  }
  function pushEvent(event, payload, ticket) {
    deliverInOrder(eventQueue, payload, ticket, (value) => {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) {
        try { handler({ event, payload: value }); } catch (error) { console.error(error); }
      }
    });
  }

  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === "function" ? onmessage : () => {};
      this.queue = { last: Promise.resolve() };
      channels.set(this.id, this);
    }
    toJSON() { return "__RUVOVI_CHANNEL__:" + this.id; }
  }
  function pushChannel(id, payload, ticket) {
    const channel = channels.get(id);
    if (!channel) return;
    deliverInOrder(channel.queue, payload, ticket, (value) => {
      try { channel.onmessage(value); } catch (error) { console.error(error); }
    });
  }

  Object.defineProperty(window, "__RUVOVI__", {
    value: Object.freeze({ invoke, listen, Channel, bytes, pushEvent, pushChannel }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
  return script;
}

}  // namespace ruvovi
