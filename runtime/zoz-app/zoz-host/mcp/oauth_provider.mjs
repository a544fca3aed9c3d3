// The SDK's OAuth client providers over our keyring store. A login's registers as a
// public client for its own return address, uses PKCE and keeps the authorization
// address for the page to open; a server connection's only uses and refreshes what a
// login stored.
import { oauthStore } from "./oauth_store.mjs";

export const LOGIN_NEEDED = "Serve un nuovo accesso al server MCP.";

function provider(serverId, { redirectUrl, scope, store }) {
  return {
    get redirectUrl() { return redirectUrl; },
    get clientMetadata() {
      return {
        client_name: "Rovidarari Ruvovi",
        redirect_uris: [redirectUrl],
        grant_types: ["authorization_code", "refresh_token"],
        response_types: ["code"],
        token_endpoint_auth_method: "none",
        ...(scope ? { scope } : {}),
      };
    },
    saveTokens: (tokens) => store.saveTokens(serverId, tokens, scope),
  };
}

// A registration made for another return address is not reused: the login registers anew.
export function loginProvider(serverId, { redirectUrl, state, scope }, store = oauthStore()) {
  let verifier = "";
  let authorizationUrl = null;
  return {
    ...provider(serverId, { redirectUrl, scope, store }),
    state: () => state,
    async clientInformation() {
      const client = await store.client(serverId);
      return client?.redirect_uris?.includes(redirectUrl) ? client : undefined;
    },
    saveClientInformation: (client) => store.saveClient(serverId, client),
    tokens: () => undefined,
    redirectToAuthorization(url) { authorizationUrl = url; },
    saveCodeVerifier(value) { verifier = value; },
    codeVerifier: () => verifier,
    authorizationUrl: () => authorizationUrl,
  };
}

// The stored registration's own return address only lets the SDK refresh tokens; when
// that is not enough, or the server refuses what is stored, a new login is needed.
export async function connectionProvider(serverId, store = oauthStore()) {
  const client = await store.client(serverId);
  if (!client) throw new Error(LOGIN_NEEDED);
  return {
    ...provider(serverId, { redirectUrl: client?.redirect_uris?.[0], store }),
    clientInformation: () => client,
    tokens: () => store.tokens(serverId),
    redirectToAuthorization() { throw new Error(LOGIN_NEEDED); },
    invalidateCredentials() { throw new Error(LOGIN_NEEDED); },
    saveCodeVerifier() {},
    codeVerifier: () => "",
  };
}
