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
    await report("diagnostics", await bridge.invoke("native_calls_diagnostics"));
    await bridge.invoke("native_peer_close", { id });
    await report("closed", await bridge.invoke("native_peer_mids", { id }).catch((error) => error));
  }

  // A snapshot of a synthetic track, then the permission answers.
  async function media() {
    const before = await bridge.invoke("native_media_frame", { id: "synthetic" }).catch((e) => e);
    await bridge.invoke("e2e_synthetic_track", { width: 322, height: 182 });
    const empty = await bridge.invoke("native_media_frame", { id: "synthetic" });
    await bridge.invoke("e2e_synthetic_feed");
    let frame = empty;
    const end = Date.now() + 20000;
    while (frame.byteLength === 0 && Date.now() < end) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      frame = await bridge.invoke("native_media_frame", { id: "synthetic" });
    }
    const { width, height, centre } = await window.e2eFrameCentre(frame);
    await bridge.invoke("native_media_stop", { id: "synthetic" });
    const permission = (args) => bridge.invoke("request_media_permission", args).catch((e) => String(e));
    const kinds = [{ kind: "screen" }, { kind: "microphone" }, { kind: "camera" },
                   { kind: "Camera" }, { kind: "display" }, {}];
    const statusBefore = await bridge.invoke("media_permission_status");
    const answers = [];
    for (const args of kinds) answers.push(await permission(args));
    await report("media", {
      before: String(before), arrayBuffer: empty instanceof ArrayBuffer && frame instanceof ArrayBuffer,
      emptyBytes: empty.byteLength, width, height, centre,
      statusBefore, answers, statusAfter: await bridge.invoke("media_permission_status"),
    });
  }

  bridge.listen("e2e-run", (e) => {
    if (e.payload === "media") return media().catch((error) => report("error", String(error)));
    if (e.payload === "call") return call().catch((error) => report("error", String(error)));
    if (e.payload.startsWith("answer:")) answered(JSON.parse(e.payload.slice(7)));
  });
  report("ready", true);
})();
