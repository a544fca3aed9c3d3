#include "shell/bridge_script.hpp"

namespace ruvovi {
namespace {

// Commands travel as POST requests to the application's own scheme, each with the
// launch's secret in a header: the shell checks it before reading the body and
// knows the asking webview. Bodies are strings or ArrayBuffers only. Small JSON
// commands go as script messages instead, once the shell has this page's own token
// for them (given with the secret): the token names the window. The browser
// functions it needs are taken at document start, before any page script can
// replace them, and the secret only ever sits in objects without a prototype, so
// no page code (a getter on Object.prototype, say) runs while it is in hand.
// Pushes from native code come in batches of small entries; a large payload is
// fetched from the scheme by its ticket. The shell pushes an event only when the
// page listens to its name. Links to other addresses are inert.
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
  const invoking = window.webkit.messageHandlers.ruvoviInvoke;
  const postInvoke = invoking.postMessage.bind(invoking);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const blank = Object.create.bind(Object, null);
  const encodeName = encodeURIComponent;
  const toText = String;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
  const isView = ArrayBuffer.isView;
  const copyBytes = Function.prototype.call.bind(Uint8Array.prototype.slice);
  const call = Function.prototype.call.bind(Function.prototype.call);
  const sliceText = Function.prototype.call.bind(String.prototype.slice);
  const messageToken = Array.from(crypto.getRandomValues(new Uint8Array(32)),
    (byte) => (byte < 16 ? "0" : "") + byte.toString(16)).join("");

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

  // A request's options with the secret; a POST when it has a body.
  function bridgeInit(type, body) {
    const headers = blank();
    headers["X-Ruvovi-Bridge"] = secret;
    const init = blank();
    init.headers = headers;
    if (type !== undefined) {
      headers["Content-Type"] = type;
      init.method = "POST";
      init.body = body;
    }
    return init;
  }

  // What the shell keeps for this page under a ticket, once.
  const requestPayload = (ticket) => nativeFetch(origin + "/__payload/" + ticket, bridgeInit());

  // A message's answer: "j" and JSON, "e" and the rejection's text, or "b" and the
  // ticket of the answer's bytes.
  function settleMessage(answer) {
    if (answer[0] === "j") return parse(sliceText(answer, 1));
    if (answer[0] === "b") {
      return requestPayload(sliceText(answer, 1)).then(settle);
    }
    throw sliceText(answer, 1);
  }

  // Arguments up to this length go faster as a script message; longer ones as a
  // request's body (the two cost the same at about 4 KiB).
  const messageLimit = 4 * 1024;
  let messagesTaken = false;
  nativeFetch(origin + "/__window", bridgeInit("text/plain", messageToken))
    .then((response) => { messagesTaken = response.status === 200; }, () => {});

  const rejectAsText = (error) => { throw typeof error === "string" ? error : toText(error); };
  function invoke(name, args = {}) {
    let sent;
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
      const encoded = encodeName(toText(name));
      sent = messagesTaken && typeof body === "string" && body.length <= messageLimit
        ? postInvoke(messageToken + encoded + "\n" + body).then(settleMessage)
        : nativeFetch(origin + "/__ipc/" + encoded, bridgeInit(type, body)).then(settle);
    } catch (error) {
      return Promise.reject(toText(error));
    }
    return sent.catch(rejectAsText);
  }

  function fetchPayload(ticket) {
    return requestPayload(ticket)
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

  // Delivers at once, or after what is still waiting for a large payload.
  // `deliver(to, payload)` runs it: no closure is made for a payload delivered at once.
  function deliverInOrder(queue, to, payload, ticket, deliver) {
    if (!ticket && queue.waiting === 0) return deliver(to, payload);
    const ready = ticket ? fetchPayload(ticket) : payload;
    queue.waiting += 1;
    queue.last = queue.last.then(() => ready)
      .then((value) => deliver(to, value), (error) => console.error(error))
      .then(() => { queue.waiting -= 1; });
  }
  const newQueue = () => ({ last: Promise.resolve(), waiting: 0 });

  // The shell learns every name listened to, newest saying last. Each name keeps its
  // handlers also as a list made anew on every change: an event runs the handlers of
  // the moment it came, whatever they change meanwhile, and nothing is copied for it.
  const listeners = new Map();
  const eventQueue = newQueue();
  let nextListener = 1;
  let listenSerial = 0;
  function tellListened() {
    listenSerial += 1;
    const said = stringify({ serial: listenSerial, names: Array.from(listeners.keys()) });
    return nativeFetch(origin + "/__listen", bridgeInit("application/json", said))
      .then(() => undefined, () => undefined);
  }
  function listen(event, handler) {
    const name = toText(event);
    const id = nextListener++;
    const fresh = !listeners.has(name);
    if (fresh) listeners.set(name, { byId: new Map(), list: [] });
    const handlers = listeners.get(name);
    handlers.byId.set(id, handler);
    handlers.list = Array.from(handlers.byId.values());
    const unlisten = () => {
      if (listeners.get(name) !== handlers || !handlers.byId.delete(id)) return;
      handlers.list = Array.from(handlers.byId.values());
      if (handlers.list.length > 0) return;
      listeners.delete(name);
      tellListened();
    };
    return fresh ? tellListened().then(() => unlisten) : Promise.resolve(unlisten);
  }
  function runHandlers(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const list = handlers.list;
    for (let i = 0; i < list.length; ++i) {
      try { list[i]({ event, payload }); } catch (error) { console.error(error); }
    }
  }
  function deliverEvent(event, payload, ticket) {
    deliverInOrder(eventQueue, event, payload, ticket, runHandlers);
  }

  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === "function" ? onmessage : () => {};
      this.queue = newQueue();
      channels.set(this.id, this);
    }
    toJSON() { return "__RUVOVI_CHANNEL__:" + this.id; }
  }
  function runChannel(channel, payload) {
    try { channel.onmessage(payload); } catch (error) { console.error(error); }
  }
  function deliverChannel(id, payload, ticket) {
    const channel = channels.get(id);
    if (channel) deliverInOrder(channel.queue, channel, payload, ticket, runChannel);
  }

  // A batch from the shell as JSON text: groups of entries, in order, each [kind,
  // name, ...items]: kind 0 an event's payloads, 1 a channel's (its id for name), 2
  // and 3 the same as tickets of large payloads, 4 and 5 as 0 and 1 with the members
  // that all their payloads end with first, [kind, name, members, ...items].
  function push(text) {
    const batch = parse(text);
    for (let g = 0; g < batch.length; ++g) {
      const group = batch[g];
      const kind = group[0];
      const deliver = (kind & 1) === 0 ? deliverEvent : deliverChannel;
      const shared = kind >= 4 ? group[2] : null;
      const keys = shared ? Object.keys(shared) : null;
      for (let i = shared ? 3 : 2; i < group.length; ++i) {
        try {
          if (kind === 2 || kind === 3) {
            deliver(group[1], null, group[i]);
            continue;
          }
          const payload = group[i];
          if (keys) for (let k = 0; k < keys.length; ++k) payload[keys[k]] = shared[keys[k]];
          deliver(group[1], payload, null);
        } catch (error) {
          console.error(error);
        }
      }
    }
  }

  Object.defineProperty(window, "__RUVOVI__", {
    value: Object.freeze({ invoke, listen, Channel, bytes, push }),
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
