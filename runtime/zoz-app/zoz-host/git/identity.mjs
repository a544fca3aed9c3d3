// Who commits: the page's author, else the configuration, else the app's own name.
import { checkIdentityPart } from "./values.mjs";

export const FALLBACK_NAME = "Rovidarari Ruvovi";
export const FALLBACK_EMAIL = "ruvovi@localhost.invalid";

async function configured(repo, key) {
  const result = await repo.read(["config", "--get", key]);
  return result.code === 0 && result.stdout.trim() !== "";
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
  for (const [part, given, fallback, key] of [
    ["NAME", author.name, FALLBACK_NAME, "user.name"],
    ["EMAIL", author.email, FALLBACK_EMAIL, "user.email"],
  ]) {
    const fromEnvironment = process.env[`GIT_COMMITTER_${part}`] !== undefined;
    const known = fromEnvironment || (await configured(repo, key));
    if (!known) env[`GIT_COMMITTER_${part}`] = fallback;
    if (given !== null) env[`GIT_AUTHOR_${part}`] = given;
    else if (!known && process.env[`GIT_AUTHOR_${part}`] === undefined) env[`GIT_AUTHOR_${part}`] = fallback;
  }
  return env;
}
