// The preview a dev server announces: the first http(s) URL of its output whose host
// is loopback (0.0.0.0 read as 127.0.0.1), and its confirmation by GET.
import http from "node:http";
import https from "node:https";

const COLOURS = /\x1b\[[0-9;?]*[A-Za-z]/g;
const URLS = /https?:\/\/[^\s"'<>`]+/g;
const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

export function previewUrlIn(line) {
  // Most lines hold no URL: without colours, one look for "://" says so.
  const plain = line.includes("\x1b") ? line.replace(COLOURS, "") : line;
  if (!plain.includes("://")) return null;
  for (const [text] of plain.matchAll(URLS)) {
    let url;
    try {
      url = new URL(text);
    } catch {
      continue;
    }
    if (url.hostname === "0.0.0.0") url.hostname = "127.0.0.1";
    if (LOOPBACK.has(url.hostname)) return url.href;
  }
  return null;
}

// Resolves true on any HTTP answer, false when nothing answers.
export function answers(url) {
  const client = url.startsWith("https:") ? https : http;
  return new Promise((resolve) => {
    const request = client.get(url, { timeout: 1000 }, (response) => {
      response.resume();
      resolve(true);
    });
    request.on("timeout", () => request.destroy());
    request.on("error", () => resolve(false));
  });
}
