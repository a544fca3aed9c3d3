#include "shell/bridge_script.hpp"

namespace ruvovi {
namespace {

// Commands travel as POST requests to the application's own scheme, each with the
// launch's secret in a header: the shell checks it before reading the body and
// knows the asking webview. Bodies are strings or ArrayBuffers only. The browser
// functions it needs are taken at document start, before any page script can
// replace them. Pushes from native code are small script calls; a large payload is
// fetched from the scheme by its ticket. Links to other addresses are inert.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const origin = "ruvovi://localhost";
  if (window.top !== window || location.origin !== origin || window.__RUVOVI__) return;
  const secret = "%SECRET%";
  const openToken = "%OPEN_TOKEN%";
  const nativeFetch = window.fetch.bind(window);
  const nativeOpen = window.open.bind(window);
  const opening = window.webkit.messageHandlers.ruvoviOpen;
  const markOpening = opening.postMessage.bind(opening);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encodeName = encodeURIComponent;
  const toText = String;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
  const isView = ArrayBuffer.isView;
  const copyBytes = Function.prototype.call.bind(Uint8Array.prototype.slice);
  const call = Function.prototype.call.bind(Function.prototype.call);

  function isArrayBuffer(value) {
    try {
      call(bufferLength, value);
      return true;
    } catch (error) {
      return false;
    }
  }

  class RawBytes {
    #buffer;
    constructor(buffer) { this.#buffer = buffer; }
    static bufferOf(raw) { return raw.#buffer; }
    static is(value) { return typeof value === "object" && value !== null && #buffer in value; }
  }
  Object.freeze(RawBytes.prototype);
  function bytes(data) {
    if (isArrayBuffer(data)) return Object.freeze(new RawBytes(data));
    if (isView(data)) {
      const copy = copyBytes(new Uint8Array(data.buffer, data.byteOffset, data.byteLength)).buffer;
      if (isArrayBuffer(copy)) return Object.freeze(new RawBytes(copy));
    }
    throw new TypeError("bytes() takes an ArrayBuffer or a typed array");
  }

  async function settle(response) {
    if (response.status !== 200) throw await response.text();
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return await response.arrayBuffer();
    return parse(await response.text());
  }

  function invoke(name, args = {}) {
    let request;
    try {
      let body;
      let type;
      if (RawBytes.is(args)) {
        body = RawBytes.bufferOf(args);
        type = "application/octet-stream";
      } else {
        body = stringify(args === undefined ? {} : args);
        type = "application/json";
      }
      if (typeof body !== "string" && !isArrayBuffer(body)) throw new TypeError("unsupported body");
      request = [origin + "/__ipc/" + encodeName(toText(name)), {
        method: "POST",
        headers: { "Content-Type": type, "X-Ruvovi-Bridge": secret },
        body,
      }];
    } catch (error) {
      return Promise.reject(toText(error));
    }
    return nativeFetch(...request).then(settle)
      .catch((error) => { throw typeof error === "string" ? error : toText(error); });
  }

  function fetchPayload(ticket) {
    return nativeFetch(origin + "/__payload/" + ticket, { headers: { "X-Ruvovi-Bridge": secret } })
      .then((response) => {
        if (response.status !== 200) throw new Error("payload " + ticket + " is gone");
        return response.text();
      }).then(parse);
  }

  // The shell takes a new-window request for this page's own only right after
  // this page's mark (messages and the request arrive in order); frames cannot mark.
  function open(url, target, features) {
    markOpening(openToken);
    try {
      return nativeOpen(url, target, features);
    } finally {
      markOpening("");
    }
  }
  Object.defineProperty(window, "open", { value: open, writable: true, configurable: true });

  // A link of this page to anywhere else would start a load the shell refuses only
  // when its answer arrives, and meanwhile the page's requests fail: it does nothing.
  const isOurs = (href) => href === origin || href.startsWith(origin + "/");
  document.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
    if (!link) return;
    const target = (link.getAttribute("target") || "").toLowerCase();
    if (target !== "" && target !== "_self" && target !== "_top" && target !== "_parent") return;
    if (!isOurs(link.href)) event.preventDefault();
  }, true);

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

void replace_once(std::string& text, std::string_view mark, std::string_view value) {
  text.replace(text.find(mark), mark.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view request_secret, std::string_view open_token) {
  std::string script(kScript);
  replace_once(script, "%SECRET%", request_secret);
  replace_once(script, "%OPEN_TOKEN%", open_token);
  return script;
}

}  // namespace ruvovi
