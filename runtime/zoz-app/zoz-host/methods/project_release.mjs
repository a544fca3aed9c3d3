// "gitProjectRelease" {cwd, branch, action, changelogEnabled, changelogTasks, version,
//   offset, expectedHead, authorName, authorEmail}
// "status"  -> {branch, head, latestTag, latestVersion, nextVersion, commits: [{id,
//              subject, author, date}], offset, total} (pages of 100 commits since the tag)
// "prepare" -> {branch, head, version, tag, changelog (the section publish writes, or null)}
// "publish" -> {branch, version, tag, commit, changelogCommit, pushed, pushError}
// Versions are tags "v" + version reachable from the branch; "status" and "prepare"
// change nothing.
import {
  dirtyCheckout,
  expectedHead,
  onBranch,
  pushRefs,
  refuseDirty,
} from "../git/branch_work.mjs";
import { checkChangelogTasks, commitChangelog } from "../git/changelog.mjs";
import { checkedAuthor, identityEnvironment } from "../git/identity.mjs";
import { GitFailure, openRepo } from "../git/repo.mjs";
import { remoteFor } from "../git/remote.mjs";
import { branchRef, checkBranchName } from "../git/values.mjs";
import { checkVersion, latestVersion, nextVersion } from "../git/versions.mjs";
import { listWorktrees, worktreeOf } from "../git/worktrees.mjs";

const PAGE = 100;
const UNKNOWN_ACTION =
  'Azione di rilascio sconosciuta: le azioni sono "status", "prepare" e "publish".';

function checkOffset(value) {
  if (value === undefined || value === null) return 0;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0)
    throw new GitFailure("Posizione non valida.");
  return value;
}

function checkOptionalText(value, what) {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || value === "") throw new GitFailure(`${what} non valido.`);
  return value;
}

async function latestOn(repo, branch) {
  const tags = await repo.must(
    ["tag", "--list", "--merged", branchRef(branch), "--end-of-options", "v*"],
    "Impossibile leggere i tag",
  );
  return latestVersion(tags.split("\n").filter(Boolean));
}

// Commits on the branch since the tag (all of them without one), newest first.
async function commitsSince(repo, head, tag) {
  const range = tag === null ? [head] : [head, `^refs/tags/${tag}`];
  const log = await repo.must(
    ["log", "-z", "--format=%H%x1f%s%x1f%an%x1f%aI", "--end-of-options", ...range],
    "Impossibile leggere la cronologia",
  );
  return log
    .split("\0")
    .filter(Boolean)
    .map((entry) => {
      const [id, subject, author, date] = entry.split("\x1f");
      return { id, subject, author, date };
    });
}

async function tagExists(repo, tag) {
  return (await repo.resolves(`refs/tags/${tag}`)) !== null;
}

async function checkedTag(repo, version) {
  const tag = `v${version}`;
  const format = await repo.read(["check-ref-format", `refs/tags/${tag}`]);
  if (format.code !== 0) throw new GitFailure(`Nome di tag non valido: ${JSON.stringify(tag)}.`);
  if (await tagExists(repo, tag)) throw new GitFailure(`Il tag ${tag} esiste già.`);
  return tag;
}

// The version asked for (null: the suggestion), its tag and the changelog section.
async function prepared(repo, branch, request, lines) {
  const head = await expectedHead(repo, branch, null);
  const version =
    request.version == null
      ? nextVersion(await latestOn(repo, branch))
      : checkVersion(request.version);
  const tag = await checkedTag(repo, version);
  const changelog = lines === null ? null : [`## ${version}`, "", ...lines].join("\n") + "\n";
  return { branch, head, version, tag, changelog };
}

async function status(repo, branch, offset) {
  const head = await expectedHead(repo, branch, null);
  const latest = await latestOn(repo, branch);
  const latestTag = latest === null ? null : `v${latest.text}`;
  const commits = await commitsSince(repo, head, latestTag);
  return {
    branch,
    head,
    latestTag,
    latestVersion: latest?.text ?? null,
    nextVersion: nextVersion(latest),
    commits: commits.slice(offset, offset + PAGE),
    offset,
    total: commits.length,
  };
}

// The author is the tagger too.
function taggerEnvironment(env, author) {
  return {
    ...env,
    ...(author.name === null ? {} : { GIT_COMMITTER_NAME: author.name }),
    ...(author.email === null ? {} : { GIT_COMMITTER_EMAIL: author.email }),
  };
}

async function publish(repo, branch, request, lines, author) {
  await expectedHead(repo, branch, checkOptionalText(request.expectedHead, "Commit atteso"));
  const release = await prepared(repo, branch, request, lines);
  const env = await identityEnvironment(repo, author);
  let changelogCommit = null;
  if (lines !== null) {
    const worktrees = await listWorktrees(repo);
    refuseDirty(await dirtyCheckout(repo, worktrees, [branch]));
    const changed = await onBranch(
      repo,
      { branch, head: release.head, checkout: worktreeOf(worktrees, branch) },
      async (folder) => ({
        commit: await commitChangelog(
          repo,
          folder,
          env,
          `## ${release.version}`,
          lines,
          `Versione ${release.version}`,
        ),
      }),
    );
    changelogCommit = changed.commit;
  }
  const commit = await expectedHead(repo, branch, changelogCommit);
  await repo.must(
    ["tag", "-a", "-m", `Versione ${release.version}`, "--end-of-options", release.tag, commit],
    `Impossibile creare il tag ${release.tag}`,
    { change: true, env: taggerEnvironment(env, author) },
  );
  const result = {
    branch,
    version: release.version,
    tag: release.tag,
    commit,
    changelogCommit,
    pushed: false,
    pushError: null,
  };
  if ((await remoteFor(repo, branch)) === null) return result;
  result.pushError = await pushRefs(
    repo,
    branch,
    [branchRef(branch), `refs/tags/${release.tag}`],
    `Impossibile inviare il ramo ${branch} e il tag ${release.tag}`,
  );
  result.pushed = result.pushError === null;
  return result;
}

export async function gitProjectRelease(request) {
  const { action } = request;
  if (!["status", "prepare", "publish"].includes(action)) throw new GitFailure(UNKNOWN_ACTION);
  const author = checkedAuthor(request);
  const repo = await openRepo(request.cwd);
  const branch = await checkBranchName(request.cwd, request.branch);
  const offset = checkOffset(request.offset);
  const tasks = checkChangelogTasks(request.changelogTasks) ?? [];
  const lines = request.changelogEnabled === true ? tasks : null;
  if (request.version != null) checkVersion(request.version);
  return repo.exclusive(async () => {
    if (action === "status") return status(repo, branch, offset);
    if (action === "prepare") return prepared(repo, branch, request, lines);
    return publish(repo, branch, request, lines, author);
  });
}
