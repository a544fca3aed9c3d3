// Debian's chromium as the far side of a call, speaking the JSON lines of ../peer/peer.mjs.
// Its page comes from a loopback HTTP server (media devices need a secure context); each
// command runs in the page (page.mjs: open, offer with channel, media and videoCodec, answer
// with videoCodec, remote, setDirection, send, stats, close), and what the page reports goes out
// on stdout. "kill-browser" ends chromium as a crash would.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { out, serve } from '../peer/json_lines.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const script = 'text/javascript; charset=utf-8';
const files = {
  '/': ['page.html', 'text/html; charset=utf-8'],
  '/page.mjs': ['page.mjs', script],
  '/peer_channel.mjs': ['../peer/peer_channel.mjs', script],
};

function serveFiles() {
  const server = http.createServer((request, response) => {
    const file = files[request.url];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': file[1] });
    response.end(fs.readFileSync(path.join(here, file[0])));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// What chromium keeps in its temporary folder (its singleton socket among it) goes in one
// of our own, removed when we exit; inside the runtime folder, which goes even if we are killed.
const browserTemp = fs.mkdtempSync(path.join(process.env.XDG_RUNTIME_DIR ?? os.tmpdir(), 'chromium-'));
process.once('exit', () => fs.rmSync(browserTemp, { recursive: true, force: true }));

const server = await serveFiles();
const browser = await chromium.launch({
  executablePath: path.join(here, 'chromium.sh'),
  env: { ...process.env, TMPDIR: browserTemp },
  headless: true,
  chromiumSandbox: false, // it runs as root
  args: [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
    // Plain address candidates instead of ".local" names.
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    '--disable-background-networking',
    '--disable-component-update',
  ],
});
const page = await browser.newPage();
await page.exposeFunction('report', out);
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.peer !== undefined);

// Ends the browser's whole process group at once, as a crash would: playwright starts it as
// our only child, leading a group of its own.
function killBrowser() {
  const children = fs.readFileSync(`/proc/self/task/${process.pid}/children`, 'utf8');
  for (const pid of children.split(' ').filter(Boolean)) process.kill(-Number(pid), 'SIGKILL');
  return { event: 'browser-killed' };
}

async function handle(command) {
  const { op, ...args } = command;
  if (op === 'kill-browser') return killBrowser();
  return page.evaluate(([name, values]) => {
    if (!(name in window.peer)) throw new Error('unknown op ' + name);
    return window.peer[name](values);
  }, [op, args]);
}

async function shutDown() {
  await browser.close().catch(() => {});
  server.close();
  process.exit(0);
}

serve(handle, { closed: shutDown });
