// An OAuth login to an MCP server: the answer carries the authorization address at
// once; the outcome comes later as the event {type: "mcpLogin", loginId, serverId, ok, error}.
import { randomBytes, randomUUID } from "node:crypto";
import { auth, discoverOAuthServerInfo } from "@modelcontextprotocol/sdk/client/auth.js";
import { redact } from "./connection.mjs";
import { startLoginListener } from "./login_listener.mjs";
import { loginProvider } from "./oauth_provider.mjs";
import { checkSafeUrl, safeFetch } from "./safe_fetch.mjs";
import {
  INVALID_LOGIN,
  LOGIN_REFUSED,
  LOGIN_REPLACED,
  LOGIN_TIMED_OUT,
  NO_PKCE,
} from "./texts.mjs";

const LIMIT_MS = 5 * 60 * 1000;
const running = new Map();

function checkLogin({ serverId, url, scope }) {
  if (
    typeof serverId !== "string" ||
    serverId === "" ||
    typeof url !== "string" ||
    !URL.canParse(url) ||
    (scope != null && typeof scope !== "string")
  )
    throw new Error(INVALID_LOGIN);
  return { serverId, url: checkSafeUrl(url).href, scope: scope ?? undefined };
}

async function requirePkce(url) {
  const { authorizationServerMetadata } = await discoverOAuthServerInfo(url, {
    fetchFn: safeFetch,
  });
  if (!authorizationServerMetadata?.code_challenge_methods_supported?.includes("S256"))
    throw new Error(NO_PKCE);
}

// The browser's return, the limit or a newer login, whichever comes first.
function awaitReturn(listener, limitMs) {
  let cancel;
  const cancelled = new Promise((_, reject) => {
    cancel = (text) => reject(new Error(text));
  });
  let timer;
  const timedOut = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(LOGIN_TIMED_OUT)), limitMs);
  });
  const returned = Promise.race([listener.code, cancelled, timedOut]).finally(() => {
    clearTimeout(timer);
    listener.close();
  });
  return { returned, cancel };
}

export async function startLogin(request, emit, env = process.env) {
  const { serverId, url, scope } = checkLogin(request);
  running.get(serverId)?.cancel(LOGIN_REPLACED);
  const loginId = randomUUID();
  const state = randomBytes(32).toString("base64url");
  const listener = await startLoginListener(state);
  const provider = loginProvider(serverId, {
    redirectUrl: listener.redirectUrl,
    state,
    scope,
    serverUrl: url,
  });
  let authorizationUrl;
  try {
    await requirePkce(url);
    await auth(provider, { serverUrl: url, scope, fetchFn: safeFetch });
    authorizationUrl = checkSafeUrl(provider.authorizationUrl()).href;
  } catch (error) {
    listener.close();
    throw error;
  }
  const waiting = awaitReturn(listener, Number(env.ZIVIVUV_MCP_LOGIN_LIMIT_MS) || LIMIT_MS);
  running.set(serverId, waiting);
  const finish = (error) => {
    if (running.get(serverId) === waiting) running.delete(serverId);
    emit({ type: "mcpLogin", loginId, serverId, ok: !error, error: error ?? null });
  };
  waiting.returned
    .then(async ({ code, error }) => {
      if (error || !code) throw new Error(LOGIN_REFUSED);
      try {
        await auth(provider, {
          serverUrl: url,
          scope,
          authorizationCode: code,
          fetchFn: safeFetch,
        });
      } catch (failure) {
        throw new Error(
          redact(String(failure?.message ?? failure), [code, provider.codeVerifier()]),
        );
      }
    })
    .then(
      () => finish(),
      (error) => finish(error.message),
    );
  return { loginId, authorizationUrl };
}
