// "isolationStatus" -> {available, gitVersion, reason}: isolated task branches need
// `merge-tree --write-tree` and `worktree list -z`, both in git 2.38.
import { tmpdir } from "node:os";
import { GitMissingError, runGit } from "../git/runner.mjs";

const NEEDED = [2, 38];

export async function isolationStatus() {
  let result;
  try {
    result = await runGit(["--version"], { cwd: tmpdir() });
  } catch (error) {
    if (error instanceof GitMissingError)
      return { available: false, gitVersion: null, reason: error.message };
    throw error;
  }
  const found = /git version (\d+)\.(\d+)(\S*)/.exec(result.stdout);
  if (result.code !== 0 || found === null) {
    return {
      available: false,
      gitVersion: null,
      reason: "Impossibile leggere la versione di Git.",
    };
  }
  const gitVersion = `${found[1]}.${found[2]}${found[3]}`;
  const [major, minor] = [Number(found[1]), Number(found[2])];
  if (major < NEEDED[0] || (major === NEEDED[0] && minor < NEEDED[1])) {
    return {
      available: false,
      gitVersion,
      reason: `Serve Git ${NEEDED.join(".")} o più recente per lavorare su rami isolati: questo computer ha Git ${gitVersion}.`,
    };
  }
  return { available: true, gitVersion, reason: null };
}
