// The checked values of a task-branch preparation, before anything changes.
import { checkedAuthor } from "./identity.mjs";
import { GitFailure } from "./repo.mjs";
import { branchHead, checkBranchName, resolveCommit } from "./values.mjs";

const RESOLUTIONS = new Set(["ours", "theirs"]);

// null: leave a conflict to the agent; "ours"/"theirs"; or per dependency branch.
function checkResolution(value, dependencyNames) {
  if (value === null || value === undefined || RESOLUTIONS.has(value)) return () => value ?? null;
  if (
    typeof value === "object" &&
    !Array.isArray(value) &&
    Object.entries(value).every(
      ([name, each]) => dependencyNames.includes(name) && RESOLUTIONS.has(each),
    )
  ) {
    return (name) => value[name] ?? null;
  }
  throw new GitFailure("Risoluzione dei conflitti non valida.");
}

async function checkDependencies(repo, cwd, list) {
  if (!Array.isArray(list)) throw new GitFailure("Elenco delle dipendenze non valido.");
  const dependencies = [];
  for (const each of list) {
    const branch = await checkBranchName(cwd, each?.branch);
    const currentHead = await branchHead(repo, branch);
    if (currentHead === null) throw new GitFailure(`Il ramo dipendenza ${branch} non esiste.`);
    const given = each.headCommit ?? null;
    const headCommit =
      given === null ? currentHead : await resolveCommit(repo, given, "Commit della dipendenza");
    const ancestor = await repo.read([
      "merge-base",
      "--is-ancestor",
      "--end-of-options",
      headCommit,
      currentHead,
    ]);
    if (ancestor.code !== 0) {
      throw new GitFailure(
        `Il ramo dipendenza ${branch} è stato riscritto: ${headCommit} non è più nella sua storia.`,
      );
    }
    dependencies.push({ branch, headCommit, currentHead });
  }
  return dependencies;
}

export async function checkedPreparation(repo, request) {
  const { cwd } = request;
  const author = checkedAuthor(request);
  const branch = await checkBranchName(cwd, request.branchName);
  const baseBranch =
    request.baseBranch === null || request.baseBranch === undefined
      ? null
      : await checkBranchName(cwd, request.baseBranch);
  const isolated = request.isolated === true;
  const taskId = request.taskId ?? null;
  if (taskId !== null && (typeof taskId !== "string" || taskId === ""))
    throw new GitFailure("Attività non valida.");
  if (isolated && taskId === null)
    throw new GitFailure("Un ramo isolato ha bisogno dell'attività.");
  const taskHeadCommit =
    request.taskHeadCommit === null || request.taskHeadCommit === undefined
      ? null
      : await resolveCommit(repo, request.taskHeadCommit, "Commit del ramo");
  const dependencies = await checkDependencies(repo, cwd, request.dependencyBranches ?? []);
  const resolutionFor = checkResolution(
    request.dependencyResolution,
    dependencies.map((d) => d.branch),
  );
  return {
    author,
    branch,
    baseBranch,
    isolated,
    taskId,
    taskHeadCommit,
    dependencies,
    resolutionFor,
    requireExisting: request.requireExisting === true,
    allowConflictResolution: request.allowConflictResolution === true,
  };
}
