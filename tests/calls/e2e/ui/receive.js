// Answers the test peer's audio and video offer from the page, as the interface does: the
// test relays the offer ("their-offer:<json>") and our answer; the page reports the "track"
// events on its Channel, the centre pixel of a received frame drawn into a canvas and the
// call's diagnostics while it runs.
(() => {
  if (location.pathname === "/desktop-avatar") return;
  const bridge = window.__RUVOVI__;
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });
  const id = "page-receive";
  const events = [];

  async function until(look, ms = 30000) {
    const end = Date.now() + ms;
    for (;;) {
      const found = await look();
      if (found) return found;
      if (Date.now() > end) throw "timed out waiting in the page";
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async function receive(sdp) {
    const channel = new bridge.Channel((message) => events.push(message));
    await bridge.invoke("native_peer_open", { id, iceServers: [], events: channel });
    await bridge.invoke("native_peer_sdp", { id, operation: "remote", sdp: { type: "offer", sdp }, gather: false });
    // The tracks are announced on the channel while the offer is applied, but a command's
    // answer goes before the events waiting for the page: wait for both.
    const tracks = await until(() => {
      const announced = events.filter((e) => e.type === "track");
      return announced.length >= 2 && announced;
    });
    const answer = await bridge.invoke("native_peer_sdp", { id, operation: "answer", gather: true });
    await report("their-answer", answer.sdp);
    await until(() => events.find((e) => e.type === "connection" && e.state === "connected"));
    const video = tracks.find((e) => e.track.kind === "video");
    const frame = await until(async () => {
      const bytes = await bridge.invoke("native_media_frame", { id: video.track.id });
      return bytes.byteLength > 0 && bytes;
    });
    const diagnostics = await bridge.invoke("native_calls_diagnostics");
    await report("received", { tracks, diagnostics, arrayBuffer: frame instanceof ArrayBuffer,
                               ...(await window.e2eFrameCentre(frame)) });
    await bridge.invoke("native_peer_close", { id });
  }

  bridge.listen("e2e-run", (e) => {
    if (e.payload.startsWith("their-offer:")) {
      receive(JSON.parse(e.payload.slice(12))).catch((error) => report("error", String(error)));
    }
  });
})();
