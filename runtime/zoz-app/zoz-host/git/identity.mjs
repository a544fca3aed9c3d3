// Who commits: the page's author, else the configuration, else the app's own name.
import { checkIdentityPart } from "./values.mjs";

export const FALLBACK_NAME = "Rovidarari Ruvovi";
export const FALLBACK_EMAIL = "ruvovi@localhost.invalid";

// The identity keys whose last configured value is not blank.
async function configuredKeys(repo) {
  const result = await repo.read(["config", "-z", "--get-regexp", "^user\\.(name|email)$"]);
  const last = new Map();
  for (const entry of result.code === 0 ? result.stdout.split("\0").filter(Boolean) : []) {
    const [key, ...value] = entry.split("\n");
    last.set(key, value.join("\n"));
  }
  return new Set([...last].filter(([, value]) => value.trim() !== "").map(([key]) => key));
}

// The environment for a commit. Checks the page's values before anything runs.
export function checkedAuthor(request) {
  return {
    name: checkIdentityPart(request.authorName, "Nome"),
    email: checkIdentityPart(request.authorEmail, "Indirizzo email"),
  };
}

export async function identityEnvironment(repo, author) {
  const env = {};
  const keys = await configuredKeys(repo);
  for (const [part, given, fallback, key] of [
    ["NAME", author.name, FALLBACK_NAME, "user.name"],
    ["EMAIL", author.email, FALLBACK_EMAIL, "user.email"],
  ]) {
    const fromEnvironment = process.env[`GIT_COMMITTER_${part}`] !== undefined;
    const known = fromEnvironment || keys.has(key);
    if (!known) env[`GIT_COMMITTER_${part}`] = fallback;
    if (given !== null) env[`GIT_AUTHOR_${part}`] = given;
    else if (!known && process.env[`GIT_AUTHOR_${part}`] === undefined)
      env[`GIT_AUTHOR_${part}`] = fallback;
  }
  return env;
}
