// Credential names: each becomes an environment variable or a header name.
import { INVALID_KEY } from "./texts.mjs";

// A header's token characters (RFC 9110).
const HEADER_NAME = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;

export function checkKey(key) {
  if (typeof key !== "string" || key === "" || /[=\0\r\n]/.test(key)) throw new Error(INVALID_KEY);
  return key;
}

export function checkHeaderKeys(keys) {
  for (const key of keys) if (!HEADER_NAME.test(key)) throw new Error(INVALID_KEY);
}
