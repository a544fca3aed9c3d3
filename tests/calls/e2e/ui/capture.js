// Captures the microphone and the test camera from the page, as the interface does: "capture"
// on "e2e-run" reports the tracks, a camera snapshot and what stopping leaves; "capture-call"
// puts both in two slots and reports our offer, "capture-answer:<json>" applies the test
// peer's answer and reports the slots' mids.
(() => {
  if (location.pathname === "/desktop-avatar") return;
  const bridge = window.__RUVOVI__;
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });

  // The first snapshot of the wanted size, decoded by the page.
  async function snapshot(id, width, height) {
    const end = Date.now() + 30000;
    while (Date.now() < end) {
      const frame = await bridge.invoke("native_media_frame", { id });
      if (frame.byteLength > 0) {
        const drawn = await window.e2eFrameCentre(frame);
        if (drawn.width === width && drawn.height === height) return drawn.centre;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw "no snapshot of " + width + " x " + height;
  }

  const id = "page-capture";

  async function captureBoth() {
    await bridge.invoke("e2e_test_camera", {});
    return bridge.invoke("native_media_capture", { audio: true, video: true, constraints: null });
  }

  async function capture() {
    const tracks = await captureBoth();
    const camera = tracks.find((track) => track.kind === "video");
    const centre = await snapshot(camera.id, 320, 180);
    for (const track of tracks) await bridge.invoke("native_media_stop", { id: track.id });
    const stopped = await bridge.invoke("native_media_frame", { id: camera.id }).catch((e) => String(e));
    await report("capture", { tracks, centre, stopped });
  }

  async function call() {
    const tracks = await captureBoth();
    const slots = tracks.map((track) => ({ slot: track.kind === "audio" ? "mic" : "camera", kind: track.kind, trackId: track.id }));
    await bridge.invoke("native_peer_open", { id, iceServers: [], dataOnly: true, events: new bridge.Channel(() => {}) });
    await bridge.invoke("native_peer_slots", { id, slots, sendOnly: false });
    const offer = await bridge.invoke("native_peer_sdp", { id, operation: "offer", gather: true });
    await report("capture-offer", { sdp: offer.sdp, tracks });
  }

  async function answered(sdp) {
    await bridge.invoke("native_peer_sdp", { id, operation: "remote", sdp: { type: "answer", sdp }, gather: false });
    await report("capture-sending", await bridge.invoke("native_peer_mids", { id }));
  }

  bridge.listen("e2e-run", (e) => {
    const fail = (error) => report("error", String(error));
    if (e.payload === "capture") capture().catch(fail);
    if (e.payload === "capture-call") call().catch(fail);
    if (e.payload.startsWith("capture-answer:")) answered(JSON.parse(e.payload.slice(15))).catch(fail);
  });
})();
