// Serves a static project folder on 127.0.0.1 at a free port: GET and HEAD only,
// index.html for folders, and only files whose real path stays inside the folder and
// passes through no hidden name (.env, .git). Only requests that name this server by a
// loopback host and its port are answered, so a page of another name that resolves to
// 127.0.0.1 reads nothing.
import { createReadStream, realpathSync, statSync } from "node:fs";
import http from "node:http";
import { extname, join, relative, sep } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
};

const hostsOf = (port) =>
  new Set(["127.0.0.1", "localhost", "[::1]"].map((host) => `${host}:${port}`));

// A name beginning with "." ("..", ".git"); backslashes count as separators too, as
// some clients turn them into slashes.
const hidden = (path) => path.split(/[\\/]/).some((segment) => segment.startsWith("."));
const inside = (root, real) =>
  (real === root || real.startsWith(root + sep)) && !hidden(relative(root, real));

// The file a request path names, or null.
function fileFor(root, pathname) {
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (decoded.includes("\0") || hidden(decoded)) return null;
  try {
    let real = realpathSync(join(root, decoded));
    if (!inside(root, real)) return null;
    if (statSync(real).isDirectory()) real = realpathSync(join(real, "index.html"));
    if (!inside(root, real)) return null;
    return statSync(real).isFile() ? real : null;
  } catch {
    return null;
  }
}

function serve(root, hosts, request, response) {
  if (!hosts.has(request.headers.host?.toLowerCase())) {
    response
      .writeHead(421, { "content-type": "text/plain; charset=utf-8" })
      .end("Host non consentito");
    return;
  }
  if (request.method !== "GET" && request.method !== "HEAD") {
    response.writeHead(405, { allow: "GET, HEAD" }).end();
    return;
  }
  // The path as sent: a URL parser would read "/\x" or "//x" as another host's address.
  const file = fileFor(root, request.url.replace(/[?#].*$/s, ""));
  if (!file) {
    response.writeHead(404, { "content-type": "text/plain; charset=utf-8" }).end("Not found");
    return;
  }
  response.writeHead(200, {
    "content-type": TYPES[extname(file).toLowerCase()] ?? "application/octet-stream",
    "content-length": statSync(file).size,
  });
  if (request.method === "HEAD") response.end();
  else
    createReadStream(file)
      .on("error", () => response.destroy())
      .pipe(response);
}

// root: a real folder path. -> Promise<{ url, close() }>
export function startStaticServer(root) {
  let hosts = new Set();
  const server = http.createServer((request, response) => serve(root, hosts, request, response));
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      hosts = hostsOf(port);
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () =>
          new Promise((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}
