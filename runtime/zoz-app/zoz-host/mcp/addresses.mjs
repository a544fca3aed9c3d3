// Where secrets may travel: https anywhere, plain http only to a loopback address.
import { isIP } from "node:net";

function isLoopback(hostname) {
  const host = hostname.replace(/^\[|\]$/g, "");
  if (host === "localhost") return true;
  if (isIP(host) === 4) return host.split(".")[0] === "127";
  return isIP(host) === 6 && host === "::1";
}

export function carriesSecretsSafely(url) {
  return url.protocol === "https:" || (url.protocol === "http:" && isLoopback(url.hostname));
}
