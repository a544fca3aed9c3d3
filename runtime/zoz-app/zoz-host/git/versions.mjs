// Release versions: MAJOR.MINOR.PATCH with an optional "-" pre-release, tagged "v" + version.
import { GitFailure } from "./repo.mjs";

const VERSION = /^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?$/;

export const FIRST_VERSION = "0.1.0";

export function parseVersion(text) {
  const match = typeof text === "string" ? VERSION.exec(text) : null;
  if (match === null) return null;
  return { text, numbers: match.slice(1, 4).map(BigInt), pre: match[4] ?? null };
}

export function checkVersion(text) {
  const version = parseVersion(text);
  if (version === null)
    throw new GitFailure(
      "Versione non valida: serve MAJOR.MINOR.PATCH, con un eventuale -prerelease.",
    );
  return version.text;
}

// Negative, zero or positive as a is lower, equal or higher than b.
export function compareVersions(a, b) {
  for (let at = 0; at < 3; at += 1) {
    if (a.numbers[at] !== b.numbers[at]) return a.numbers[at] < b.numbers[at] ? -1 : 1;
  }
  if (a.pre === b.pre) return 0;
  if (a.pre === null) return 1;
  if (b.pre === null) return -1;
  return a.pre < b.pre ? -1 : 1;
}

export const nextVersion = (latest) =>
  latest === null
    ? FIRST_VERSION
    : `${latest.numbers[0]}.${latest.numbers[1]}.${latest.numbers[2] + 1n}`;

// The highest "v" version among tag names, or null.
export function latestVersion(tags) {
  let latest = null;
  for (const tag of tags) {
    const version = tag.startsWith("v") ? parseVersion(tag.slice(1)) : null;
    if (version !== null && (latest === null || compareVersions(version, latest) > 0))
      latest = version;
  }
  return latest;
}
