// `git merge-tree --write-tree -z --name-only --messages`: the merge of two commits
// computed without touching refs, HEAD, the index or any working tree.

// Output: tree NUL, conflicted names each NUL, NUL, then messages as
// <count> NUL <path>... NUL <type> NUL <message> NUL.
export function parseMergeTree(text, clean) {
  const fields = text.split("\0");
  const tree = fields[0];
  let at = 1;
  const conflicts = [];
  if (!clean) {
    while (at < fields.length && fields[at] !== "") conflicts.push(fields[at++]);
  }
  at += 1;
  const messages = [];
  while (at < fields.length && fields[at] !== "") {
    const count = Number(fields[at++]);
    const paths = fields.slice(at, at + count);
    at += count;
    messages.push({ paths, type: fields[at], message: fields[at + 1].replace(/\n$/, "") });
    at += 2;
  }
  return { clean, tree, conflicts: [...new Set(conflicts)], messages };
}

export async function previewMerge(repo, baseCommit, sourceCommit, failure) {
  const result = await repo.read([
    "merge-tree",
    "--write-tree",
    "-z",
    "--name-only",
    "--messages",
    "--end-of-options",
    baseCommit,
    sourceCommit,
  ]);
  if (result.code !== 0 && result.code !== 1)
    throw failure("Impossibile calcolare l'unione", result);
  return parseMergeTree(result.stdout, result.code === 0);
}
