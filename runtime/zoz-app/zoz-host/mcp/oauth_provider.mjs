// The SDK's OAuth client provider over our keyring store: dynamic registration as a
// public client, PKCE, and the authorization address kept for the page to open. Without
// a redirect address it only refreshes stored tokens (a server connection's provider).
import { oauthStore } from "./oauth_store.mjs";

export const LOGIN_NEEDED = "Serve un nuovo accesso al server MCP.";

export function oauthProvider(serverId, { redirectUrl, state, scope } = {}, store = oauthStore()) {
  let verifier = "";
  let authorizationUrl = null;
  return {
    get redirectUrl() { return redirectUrl; },
    get clientMetadata() {
      return {
        client_name: "Rovidarari Ruvovi",
        redirect_uris: redirectUrl ? [redirectUrl] : [],
        grant_types: ["authorization_code", "refresh_token"],
        response_types: ["code"],
        token_endpoint_auth_method: "none",
        ...(scope ? { scope } : {}),
      };
    },
    state: () => state,
    clientInformation: () => store.client(serverId),
    saveClientInformation: (client) => store.saveClient(serverId, client),
    // A login starts afresh; a connection uses (and refreshes) what is stored.
    tokens: () => (redirectUrl ? undefined : store.tokens(serverId)),
    saveTokens: (tokens) => store.saveTokens(serverId, tokens, scope),
    redirectToAuthorization(url) {
      if (!redirectUrl) throw new Error(LOGIN_NEEDED);
      authorizationUrl = url;
    },
    saveCodeVerifier(value) { verifier = value; },
    codeVerifier: () => verifier,
    authorizationUrl: () => authorizationUrl,
  };
}
