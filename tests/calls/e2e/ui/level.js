// The captured microphone's own meter from the page: "microphone-level" on "e2e-run" reports
// the first answer of native_media_audio_level and the first level above 0 that follows.
(() => {
  if (location.pathname === "/desktop-avatar") return;
  const bridge = window.__RUVOVI__;
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });

  async function level() {
    const [microphone] = await bridge.invoke("native_media_capture", { audio: true, video: false, constraints: null });
    const ask = () => bridge.invoke("native_media_audio_level", { id: microphone.id });
    const first = await ask();
    let rose = first;
    const end = Date.now() + 30000;
    while (!(rose > 0) && Date.now() < end) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      rose = await ask();
    }
    await bridge.invoke("native_media_stop", { id: microphone.id });
    await report("microphone-level", { first, rose });
  }

  bridge.listen("e2e-run", (e) => {
    if (e.payload === "microphone-level") level().catch((error) => report("error", String(error)));
  });
})();
