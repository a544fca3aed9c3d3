// Values from the page, checked before they reach git.
import { runGit } from "./runner.mjs";
import { GitFailure } from "./repo.mjs";

// A refused name is never echoed: only checked names appear in messages.
const BAD_BRANCH = "Nome di ramo non valido.";

// A branch name git accepts as it is: no option, no "@{-1}" (which it expands),
// nothing "refs/heads/<name>" would turn into another ref.
export async function checkBranchName(cwd, name) {
  if (typeof name !== "string" || name === "" || name.startsWith("-")) {
    throw new GitFailure(BAD_BRANCH);
  }
  const result = await runGit(["check-ref-format", "--branch", name], {
    cwd,
    env: { GIT_OPTIONAL_LOCKS: "0" },
  });
  if (result.code !== 0 || result.stdout.replace(/\n$/, "") !== name) {
    throw new GitFailure(BAD_BRANCH);
  }
  return name;
}

export const branchRef = (name) => `refs/heads/${name}`;

// The commit a base or commit id names, resolved once; only the id travels on.
export async function resolveCommit(repo, value, what = "Commit") {
  if (typeof value !== "string" || value === "" || value.startsWith("-")) {
    throw new GitFailure(`${what} non valido.`);
  }
  const id = await repo.resolves(`${value}^{commit}`);
  if (id === null) throw new GitFailure(`${what} non trovato.`);
  return id;
}

// The commits of local branches, in order (null for a missing one), in one git run.
export async function branchHeads(repo, names) {
  const listed = await repo.must(
    [
      "for-each-ref",
      "--format=%(refname)%00%(objecttype)%00%(objectname)",
      ...names.map(branchRef),
    ],
    "Impossibile leggere i rami",
  );
  const heads = new Map();
  for (const line of listed.split("\n")) {
    const [ref, type, id] = line.split("\0");
    if (type === "commit") heads.set(ref, id);
  }
  return names.map((name) => heads.get(branchRef(name)) ?? null);
}

// A branch's own commit, or null when there is no such local branch.
export async function branchHead(repo, name) {
  return (await branchHeads(repo, [name]))[0];
}

const UNSAFE_IDENTITY = /[\0\r\n<>]/;

export function checkIdentityPart(value, what) {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || UNSAFE_IDENTITY.test(value)) {
    throw new GitFailure(`${what} dell'autore non valido.`);
  }
  return value;
}
