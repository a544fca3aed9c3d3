// fetch for OAuth: only https or loopback http addresses, and no redirect to elsewhere.
import { carriesSecretsSafely } from "./addresses.mjs";
import { UNSAFE_ADDRESS } from "./texts.mjs";

export function checkSafeUrl(url) {
  const parsed = new URL(url);
  if (!carriesSecretsSafely(parsed)) throw new Error(UNSAFE_ADDRESS);
  return parsed;
}

export function safeFetch(url, init = {}) {
  checkSafeUrl(url instanceof Request ? url.url : url);
  return fetch(url, { ...init, redirect: "error" });
}
