// Places a data call from the page through the bridge, as the interface does: the test relays
// the descriptions to its WebRTC peer with "e2e-run" ("call" starts, "answer:<json>" answers).
(() => {
  if (location.pathname === "/desktop-avatar") return;  // the mascot window places no call
  const bridge = window.__RUVOVI__;
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });
  const id = "page-call";
  const events = [];
  let answered = null;
  const answer = new Promise((resolve) => (answered = resolve));

  function eventually(match, ms = 20000) {
    const end = Date.now() + ms;
    return new Promise((resolve, reject) => {
      const look = () => {
        const found = events.find(match);
        if (found) return resolve(found);
        if (Date.now() > end) return reject("no event " + match);
        setTimeout(look, 10);
      };
      look();
    });
  }

  async function call() {
    const channel = new bridge.Channel((message) => events.push(message));
    const started = performance.now();
    await bridge.invoke("native_peer_open", { id, iceServers: [], dataOnly: true, events: channel });
    await bridge.invoke("native_peer_data", { id, operation: "open" });
    const offer = await bridge.invoke("native_peer_sdp", { id, operation: "offer", gather: true });
    await report("offer", offer);
    const sdp = await answer;
    await bridge.invoke("native_peer_sdp", { id, operation: "remote", sdp: { type: "answer", sdp }, gather: false });
    await eventually((e) => e.type === "connection" && e.state === "connected");
    const connectedMs = performance.now() - started;
    await eventually((e) => e.type === "dataState" && e.state === "open");
    await report("connected", { connectedMs, events: events.filter((e) => e.type !== "ice"),
                                ice: events.filter((e) => e.type === "ice").length });
    await bridge.invoke("native_peer_data", { id, operation: "send", text: "ciao dalla pagina" });
    const message = await eventually((e) => e.type === "dataMessage");
    await report("chat", message.text);
    await bridge.invoke("native_peer_close", { id });
    await report("closed", await bridge.invoke("native_peer_mids", { id }).catch((error) => error));
  }

  bridge.listen("e2e-run", (e) => {
    if (e.payload === "call") return call().catch((error) => report("error", String(error)));
    if (e.payload.startsWith("answer:")) answered(JSON.parse(e.payload.slice(7)));
  });
  report("ready", true);
})();
