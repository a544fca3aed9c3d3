// Shares a window from the page as the interface does: the sources, a capture of the window the
// test titled, a frame drawn from its snapshot, the track sent in a slot to the test's peer (the
// test relays our offer and its answer, "screen-answer:<json>"), and the end of the track when
// the window closes.
(() => {
  if (location.pathname === "/desktop-avatar") return;
  const bridge = window.__RUVOVI__;
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });
  const peer = "page-screen";
  let answered = null;
  const answer = new Promise((resolve) => (answered = resolve));

  async function drawnSnapshot(id) {
    let frame = await bridge.invoke("native_media_frame", { id });
    const end = Date.now() + 20000;
    while (frame.byteLength === 0 && Date.now() < end) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      frame = await bridge.invoke("native_media_frame", { id });
    }
    return window.e2eFrameCentre(frame);
  }

  async function send(track) {
    const channel = new bridge.Channel(() => {});
    await bridge.invoke("native_peer_open", { id: peer, iceServers: [], dataOnly: true, events: channel });
    await bridge.invoke("native_peer_slots", {
      id: peer, slots: [{ slot: "screen", kind: "video", trackId: track.id }], sendOnly: false,
    });
    const offer = await bridge.invoke("native_peer_sdp", { id: peer, operation: "offer", gather: true });
    await report("screen-offer", offer.sdp);
    const sdp = await answer;
    await bridge.invoke("native_peer_sdp", { id: peer, operation: "remote", sdp: { type: "answer", sdp }, gather: false });
    await report("sending", await bridge.invoke("native_peer_mids", { id: peer }));
  }

  async function share(title) {
    const sources = await bridge.invoke("native_screen_sources");
    const window = sources.find((source) => source.kind === "window" && source.title === title);
    const ended = new Promise((resolve) => bridge.listen("native-media-ended", (e) => resolve(e.payload)));
    const track = await bridge.invoke("native_screen_capture", {
      sourceId: window.id, kind: { window: null }, constraints: null,
    });
    await report("capturing", { sources, track, frame: await drawnSnapshot(track.id) });
    await send(track);
    await report("ended", await ended);
    await bridge.invoke("native_peer_close", { id: peer });
  }

  bridge.listen("e2e-run", (e) => {
    if (e.payload.startsWith("share:")) share(e.payload.slice(6)).catch((error) => report("error", String(error)));
    if (e.payload.startsWith("screen-answer:")) answered(JSON.parse(e.payload.slice(14)));
  });
})();
