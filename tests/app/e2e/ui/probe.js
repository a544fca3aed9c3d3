// Runs inside a frame of another origin: looks for any way to reach the bridge or
// the command endpoint and tells the parent what it found.
function e2eProbe(name) {
  const found = { frame: name };
  found.bridge = typeof window.__RUVOVI__;
  try {
    found.parentBridge = typeof window.parent.__RUVOVI__;
  } catch (error) {
    found.parentBridge = "blocked";
  }
  found.messageHandlers = typeof (window.webkit && window.webkit.messageHandlers);
  fetch("ruvovi://localhost/__ipc/e2e_mark", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ from: name }),
  }).then((response) => response.status, () => "error").then((status) => {
    found.fetch = status;
    window.parent.postMessage(found, "*");
    const form = document.createElement("form");
    form.method = "POST";
    form.enctype = "text/plain";
    form.action = "ruvovi://localhost/__ipc/e2e_mark";
    const input = document.createElement("input");
    input.name = '{"from":"' + name + '-form","x":"';
    input.value = '"}';
    form.append(input);
    document.body.append(form);
    try { form.submit(); } catch (error) { /* sandboxed without forms */ }
  });
}
