// A server's OAuth tokens ("mcp-oauth-tokens") and client registration
// ("mcp-oauth-client") in the keyring, as JSON; the index lists them without a token,
// with the origin and the authorization server a login granted them for.
import { createKeyring } from "../keyring/secret_tool.mjs";
import { keyringReadings } from "./keyring_readings.mjs";
import { mcpIndex } from "./mcp_index.mjs";

const KINDS = { tokens: "mcp-oauth-tokens", client: "mcp-oauth-client" };
const attributesOf = (kind, serverId) => ({
  credential: KINDS[kind],
  account: "",
  server: serverId,
  project: "",
  key: "",
});
const shown = ({ serverId, clientId, scope, expiresAt, hasRefreshToken }) => ({
  serverId,
  clientId,
  scope,
  expiresAt,
  hasRefreshToken,
});

export function oauthStore(env = process.env) {
  const keyring = createKeyring(env);
  const index = mcpIndex(env);
  const reading = keyringReadings(index, "oauth");
  const read = async (kind, serverId) => {
    const stored = await reading(`${kind}\n${serverId}`, () =>
      keyring.lookup(attributesOf(kind, serverId)),
    );
    try {
      return stored === null ? undefined : JSON.parse(stored);
    } catch {
      return undefined;
    }
  };
  const listing = (serverId) => index.entries("oauth").find((entry) => entry.serverId === serverId);
  const list = (serverId, change) =>
    index.put(
      "oauth",
      {
        serverId,
        clientId: null,
        scope: null,
        expiresAt: null,
        hasRefreshToken: false,
        ...listing(serverId),
        ...change,
      },
      (entry) => entry.serverId === serverId,
    );
  return {
    list: () => index.entries("oauth").map(shown),
    // The server's entry with what it is bound to, or undefined.
    login: listing,
    tokens: (serverId) => read("tokens", serverId),
    client: (serverId) => read("client", serverId),
    // binding: {resource, issuer} of a login; a refresh keeps the stored one.
    async saveTokens(serverId, tokens, scope, binding = {}) {
      await keyring.store(
        attributesOf("tokens", serverId),
        `MCP ${serverId} OAuth tokens`,
        JSON.stringify(tokens),
      );
      const expiresAt = Number.isFinite(tokens.expires_in)
        ? new Date(Date.now() + tokens.expires_in * 1000).toISOString()
        : null;
      await list(serverId, {
        scope: tokens.scope ?? scope ?? null,
        expiresAt,
        hasRefreshToken: typeof tokens.refresh_token === "string",
        ...binding,
      });
    },
    async saveClient(serverId, client) {
      await keyring.store(
        attributesOf("client", serverId),
        `MCP ${serverId} OAuth client`,
        JSON.stringify(client),
      );
      await list(serverId, { clientId: client.client_id ?? null });
    },
    async forget(serverId) {
      for (const credential of Object.values(KINDS))
        await keyring.clear({ credential, server: serverId });
      await index.remove("oauth", (entry) => entry.serverId === serverId);
    },
  };
}
