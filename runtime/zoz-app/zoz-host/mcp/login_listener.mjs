// The loopback address an OAuth login returns to: 127.0.0.1 on a random port, one
// request on its exact path with the right state; other paths get 404, a wrong state 400.
import { once } from "node:events";
import { randomBytes } from "node:crypto";
import { createServer } from "node:http";

const DONE_PAGE =
  "<!doctype html><meta charset=utf-8><title>Rovidarari Ruvovi</title><p>Accesso completato: puoi chiudere questa pagina.</p>";

export async function startLoginListener(state) {
  const path = `/mcp-login/${randomBytes(16).toString("hex")}`;
  let deliver;
  const code = new Promise((resolve) => {
    deliver = resolve;
  });
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (request.method !== "GET" || url.pathname !== path) return response.writeHead(404).end();
    if (url.searchParams.get("state") !== state) return response.writeHead(400).end();
    response
      .writeHead(200, { "content-type": "text/html; charset=utf-8", connection: "close" })
      .end(DONE_PAGE);
    server.close();
    server.closeAllConnections();
    deliver({ code: url.searchParams.get("code"), error: url.searchParams.get("error") });
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    redirectUrl: `http://127.0.0.1:${server.address().port}${path}`,
    code,
    close() {
      server.close();
      server.closeAllConnections();
    },
  };
}
