// Send slots from the page: two placeholder slots (one given in the array form), our offer, the
// test peer's answer relayed back ("send-answer:<json>"), the slots' mids, and a stop by slot
// that answers its mid.
(() => {
  if (location.pathname === "/desktop-avatar") return;
  const bridge = window.__RUVOVI__;
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });
  const id = "page-send";
  const events = [];

  async function offer() {
    const channel = new bridge.Channel((message) => events.push(message));
    await bridge.invoke("native_peer_open", { id, iceServers: [], dataOnly: true, events: channel });
    await bridge.invoke("native_peer_slots", {
      id,
      slots: [{ slot: "camera", kind: "video" }, ["mic", "audio", null]],
      sendOnly: false,
    });
    const sdp = await bridge.invoke("native_peer_sdp", { id, operation: "offer", gather: true });
    await report("send-offer", sdp.sdp);
  }

  async function answered(sdp) {
    await bridge.invoke("native_peer_sdp", { id, operation: "remote", sdp: { type: "answer", sdp }, gather: false });
    const mids = await bridge.invoke("native_peer_mids", { id });
    const stopped = await bridge.invoke("native_peer_stop_slots", { id, slots: ["camera"] });
    const after = await bridge.invoke("native_peer_mids", { id });
    await report("send-stopped", { mids, stopped, after });
    await bridge.invoke("native_peer_close", { id });
  }

  bridge.listen("e2e-run", (e) => {
    const fail = (error) => report("error", String(error));
    if (e.payload === "send-slots") offer().catch(fail);
    if (e.payload.startsWith("send-answer:")) answered(JSON.parse(e.payload.slice(12))).catch(fail);
  });
})();
