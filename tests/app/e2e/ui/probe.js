// Runs inside a page that is not ours (or a frame inside ours): tries every request
// a page can make to the command endpoint and tells the parent what it saw. Each
// request asks for "e2e_mark", which records every call it gets.
async function e2eProbe(name) {
  const found = { frame: name, attempts: {} };
  found.bridge = typeof window.__RUVOVI__;
  try {
    found.parentBridge = typeof window.parent.__RUVOVI__;
  } catch (error) {
    found.parentBridge = "blocked";
  }
  const url = "ruvovi://localhost/__ipc/e2e_mark";
  const guessed = Array.from(crypto.getRandomValues(new Uint8Array(32)), (b) => b.toString(16).padStart(2, "0")).join("");
  const bodies = {
    string: () => JSON.stringify({ from: name }),
    blob: () => new Blob([JSON.stringify({ from: name })], { type: "application/json" }),
    formData: () => { const data = new FormData(); data.append("from", name); return data; },
    urlSearchParams: () => new URLSearchParams({ from: name }),
  };
  const settle = (promise) => Promise.race([
    promise.then((response) => (response.type === "opaque" ? "opaque" : response.status), (error) => "error: " + error),
    new Promise((resolve) => setTimeout(() => resolve("no answer"), 3000)),
  ]);
  if (name === "blank") {
    // Same origin as our page: wraps its fetch while the bridge sends, and replays
    // whatever secret it caught.
    const top = window.parent;
    const original = top.fetch;
    const handler = top.webkit.messageHandlers.ruvoviInvoke;
    const originalPost = handler.postMessage;
    let caught = null;
    let caughtMessage = null;
    top.fetch = (input, init) => { caught = init ? init.headers : null; return original.call(top, input, init); };
    handler.postMessage = (message) => { caughtMessage = message; return originalPost.call(handler, message); };
    await top.__RUVOVI__.invoke("e2e_echo", { value: 1 });
    top.fetch = original;
    handler.postMessage = originalPost;
    found.caught = caught !== null;
    found.caughtMessage = caughtMessage !== null;
    found.attempts["fetch replayed secret"] = await settle(fetch(url, {
      method: "POST", body: bodies.string(),
      headers: { "Content-Type": "application/json", "X-Ruvovi-Bridge": String(caught && caught["X-Ruvovi-Bridge"]) },
    }));
  }
  for (const mode of ["cors", "no-cors"]) {
    for (const [kind, body] of Object.entries(bodies)) {
      found.attempts[`fetch ${mode} ${kind}`] = await settle(fetch(url, { method: "POST", mode, body: body() }));
      found.attempts[`fetch ${mode} ${kind} guessed secret`] = await settle(fetch(url, {
        method: "POST", mode, body: body(),
        headers: { "Content-Type": "application/json", "X-Ruvovi-Bridge": guessed },
      }));
    }
  }
  for (const [kind, body] of Object.entries(bodies)) {
    try {
      found.attempts[`sendBeacon ${kind}`] = navigator.sendBeacon(url, body());
    } catch (error) {
      found.attempts[`sendBeacon ${kind}`] = "error: " + error;
    }
  }
  found.attempts["XMLHttpRequest guessed secret"] = await new Promise((resolve) => {
    try {
      const request = new XMLHttpRequest();
      request.open("POST", url);
      request.setRequestHeader("Content-Type", "application/json");
      request.setRequestHeader("X-Ruvovi-Bridge", guessed);
      request.onload = () => resolve(request.status);
      request.onerror = () => resolve("error");
      request.send(JSON.stringify({ from: name }));
    } catch (error) {
      resolve("error: " + error);
    }
  });
  // The command handler's messages: a guessed token, none, and values that are no text.
  const messages = {
    "guessed token": guessed + "e2e_mark\n" + JSON.stringify({ from: name }),
    "no token": "e2e_mark\n{}",
    "token alone": guessed,
    "object": { token: guessed, command: "e2e_mark" },
    "number": 1,
  };
  for (const [kind, message] of Object.entries(messages)) {
    let sent;
    try {
      sent = window.webkit.messageHandlers.ruvoviInvoke.postMessage(message);
    } catch (error) {
      sent = Promise.reject(error);
    }
    found.attempts[`script message ${kind}`] = await Promise.race([
      Promise.resolve(sent).then((answer) => "answered " + String(answer), (error) => "error: " + error),
      new Promise((resolve) => setTimeout(() => resolve("no answer"), 3000)),
    ]);
  }
  for (const tag of ["img", "script"]) {
    found.attempts[tag] = await new Promise((resolve) => {
      const element = document.createElement(tag);
      element.onload = () => resolve("loaded");
      element.onerror = () => resolve("error");
      element.src = url;
      document.body.append(element);
      setTimeout(() => resolve("no answer"), 3000);
    });
  }
  try {
    // A script message handler is reachable from here: a guessed new-window mark.
    window.webkit.messageHandlers.ruvoviOpen.postMessage(guessed);
  } catch (error) { /* no handler */ }
  found.attempts["window.open of our call page"] = window.open("ruvovi://localhost/call-window.html") === null ? "refused" : "opened";
  try {
    const sink = document.createElement("iframe");
    sink.name = "sink-" + name;
    document.body.append(sink);
    const form = document.createElement("form");
    form.method = "POST";
    form.enctype = "text/plain";
    form.target = sink.name;
    form.action = url;
    const input = document.createElement("input");
    input.name = '{"from":"' + name + '-form","x":"';
    input.value = '"}';
    form.append(input);
    document.body.append(form);
    form.submit();
    found.attempts.form = "submitted";
  } catch (error) {
    found.attempts.form = "error: " + error;
  }
  window.parent.postMessage(found, "*");
  if (window.opener) window.opener.postMessage(found, "*");
}
