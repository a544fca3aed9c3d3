// The SDK's OAuth client providers over our keyring store. A login's registers as a
// public client for its own return address, uses PKCE, keeps the authorization
// address for the page to open and binds the tokens to the server's origin and the
// authorization server that granted them; a server connection's only uses and
// refreshes what a login stored, at that origin and with that authorization server.
import { originOf } from "./definition.mjs";
import { oauthStore } from "./oauth_store.mjs";
import { loginElsewhere } from "./texts.mjs";

export const LOGIN_NEEDED = "Serve un nuovo accesso al server MCP.";

function provider(serverId, { redirectUrl, scope, store, resource }) {
  return {
    get redirectUrl() {
      return redirectUrl;
    },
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
    // The SDK stamps the tokens with the authorization server it used.
    saveTokens: (tokens) =>
      store.saveTokens(
        serverId,
        tokens,
        scope,
        resource && { resource, issuer: tokens.issuer ?? null },
      ),
  };
}

// A registration made for another return address is not reused: the login registers anew.
export function loginProvider(
  serverId,
  { redirectUrl, state, scope, serverUrl },
  store = oauthStore(),
) {
  let verifier = "";
  let authorizationUrl = null;
  return {
    ...provider(serverId, { redirectUrl, scope, store, resource: originOf(serverUrl) }),
    state: () => state,
    async clientInformation() {
      const client = await store.client(serverId);
      return client?.redirect_uris?.includes(redirectUrl) ? client : undefined;
    },
    saveClientInformation: (client) => store.saveClient(serverId, client),
    tokens: () => undefined,
    redirectToAuthorization(url) {
      authorizationUrl = url;
    },
    saveCodeVerifier(value) {
      verifier = value;
    },
    codeVerifier: () => verifier,
    authorizationUrl: () => authorizationUrl,
  };
}

// The stored registration's own return address only lets the SDK refresh tokens; when
// that is not enough, or the server refuses what is stored, a new login is needed. So
// is it for tokens stored without what they are bound to.
// login: the server's entry in the store.
export async function connectionProvider(server, login, store = oauthStore()) {
  if (!login.resource || !login.issuer) throw new Error(LOGIN_NEEDED);
  if (login.resource !== originOf(server.url)) throw new Error(loginElsewhere(server.id));
  const client = await store.client(server.id);
  if (!client) throw new Error(LOGIN_NEEDED);
  return {
    ...provider(server.id, { redirectUrl: client?.redirect_uris?.[0], store }),
    clientInformation: () => client,
    tokens: () => store.tokens(server.id),
    discoveryState: () => ({ authorizationServerUrl: login.issuer }),
    redirectToAuthorization() {
      throw new Error(LOGIN_NEEDED);
    },
    invalidateCredentials() {
      throw new Error(LOGIN_NEEDED);
    },
    saveCodeVerifier() {},
    codeVerifier: () => "",
  };
}
