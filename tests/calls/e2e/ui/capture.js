// Captures the microphone and the test camera from the page, as the interface does ("capture"
// on "e2e-run"), and reports the tracks, a camera snapshot and what stopping leaves.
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
        const image = await createImageBitmap(new Blob([frame], { type: "image/jpeg" }));
        if (image.width === width && image.height === height) {
          const canvas = new OffscreenCanvas(width, height);
          const context = canvas.getContext("2d");
          context.drawImage(image, 0, 0);
          return Array.from(context.getImageData(width >> 1, height >> 1, 1, 1).data);
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw "no snapshot of " + width + " x " + height;
  }

  async function capture() {
    await bridge.invoke("e2e_test_camera", {});
    const tracks = await bridge.invoke("native_media_capture", { audio: true, video: true, constraints: null });
    const camera = tracks.find((track) => track.kind === "video");
    const centre = await snapshot(camera.id, 320, 180);
    for (const track of tracks) await bridge.invoke("native_media_stop", { id: track.id });
    const stopped = await bridge.invoke("native_media_frame", { id: camera.id }).catch((e) => String(e));
    await report("capture", { tracks, centre, stopped });
  }

  bridge.listen("e2e-run", (e) => {
    if (e.payload === "capture") return capture().catch((error) => report("error", String(error)));
  });
})();
