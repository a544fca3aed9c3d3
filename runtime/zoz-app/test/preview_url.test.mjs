// The preview a run's line announces, coloured or not.
import { test } from "node:test";
import assert from "node:assert/strict";
import { previewUrlIn } from "../zoz-host/runs/preview_url.mjs";

test("a line's preview: the first loopback URL, colours and all", () => {
  const cases = [
    ["  Local:   http://localhost:5173/", "http://localhost:5173/"],
    [
      "\x1b[32m➜\x1b[39m  Local: \x1b[36mhttp://localhost:\x1b[1m5173\x1b[22m/\x1b[39m",
      "http://localhost:5173/",
    ],
    ["ready on http:\x1b[1m//127.0.0.1:3000", "http://127.0.0.1:3000/"],
    ["listening on http://0.0.0.0:8080/app", "http://127.0.0.1:8080/app"],
    ["https://[::1]:4443/ is up", "https://[::1]:4443/"],
    ["docs at https://example.com/x, local at http://localhost:3000", "http://localhost:3000/"],
    ["only https://example.com/", null],
    ["file:///tmp/x and ftp://localhost/", null],
    ["00000001 xxxxxxxxxxxxxxxxxxxxxxxx", null],
    ["", null],
  ];
  for (const [line, url] of cases) assert.equal(previewUrlIn(line), url, JSON.stringify(line));
});
