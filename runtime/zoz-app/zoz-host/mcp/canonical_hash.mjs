// A digest of a JSON value that does not depend on the order of object members.
import { createHash } from "node:crypto";

function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value === null || typeof value !== "object") return value;
  return Object.fromEntries(
    Object.keys(value)
      .sort()
      .map((key) => [key, canonical(value[key])]),
  );
}

export const canonicalJson = (value) => JSON.stringify(canonical(value));
export const hashOf = (value) => createHash("sha256").update(canonicalJson(value)).digest("hex");
