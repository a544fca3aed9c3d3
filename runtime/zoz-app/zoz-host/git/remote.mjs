// Talking to the remote: the branch's upstream, else the only remote; never a name
// from the page. Killed after two minutes, never prompting.
import { NETWORK_TIMEOUT_MS } from "./runner.mjs";
import { failure } from "./repo.mjs";

// The remote to use for a branch (null: the current one), or null when there is none.
export async function remoteFor(repo, branch) {
  if (branch !== null) {
    const upstream = await repo.read(["config", "--get", `branch.${branch}.remote`]);
    const name = upstream.stdout.trim();
    if (upstream.code === 0 && name !== "" && name !== ".") return name;
  }
  const remotes = (await repo.read(["remote"])).stdout.split("\n").filter(Boolean);
  return remotes.length === 1 ? remotes[0] : null;
}

async function sshEnvironment(repo) {
  if (process.env.GIT_SSH_COMMAND !== undefined || process.env.GIT_SSH !== undefined) return {};
  const configured = await repo.read(["config", "--get", "core.sshCommand"]);
  return configured.code === 0 ? {} : { GIT_SSH_COMMAND: "ssh -o BatchMode=yes" };
}

// git for the network, with its environment and time limit.
export async function runNetwork(repo, args) {
  return repo.run(args, { env: await sshEnvironment(repo), timeoutMs: NETWORK_TIMEOUT_MS });
}

// Fetches the branch's remote when asked and one exists: {fetched, fetchError}.
export async function fetchFirst(repo, wanted, branch) {
  if (!wanted) return { fetched: false, fetchError: null };
  const remote = await remoteFor(repo, branch);
  if (remote === null) return { fetched: false, fetchError: null };
  const result = await repo.exclusive(() =>
    runNetwork(repo, ["fetch", "--quiet", "--prune", "--end-of-options", remote]),
  );
  if (result.code !== 0)
    return {
      fetched: false,
      fetchError: failure("Aggiornamento dal remoto non riuscito", result).message,
    };
  return { fetched: true, fetchError: null };
}
