// Start page: shows what the native side reports about itself.
(() => {
  const mascot = location.pathname === "/desktop-avatar";
  document.getElementById("office").hidden = mascot;
  document.getElementById("mascot").hidden = !mascot;
  const bridge = window.__RUVOVI__;
  if (mascot || !bridge) return;
  const facts = document.getElementById("facts");
  const show = (label, value) => {
    const dt = document.createElement("dt");
    const dd = document.createElement("dd");
    dt.textContent = label;
    dd.textContent = value;
    facts.append(dt, dd);
  };
  bridge.invoke("desktop_computer_name").then((name) => show("Computer", name), () => {});
  bridge.invoke("desktop_cpu_arch").then((arch) => show("Architettura", arch), () => {});
})();
