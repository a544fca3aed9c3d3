// Runs git as a program with an argument vector: no shell, standard input closed,
// messages in English, no prompts.
import { statSync } from "node:fs";
import { spawnEngineChild } from "../children.mjs";
import { findProgram } from "../program_path.mjs";

export const NETWORK_TIMEOUT_MS = 120_000;
const GIT_MISSING = "Git non è installato su questo computer.";

export class GitMissingError extends Error {
  constructor() {
    super(GIT_MISSING);
  }
}

// user:password@ in URLs that git prints.
export function redact(text) {
  return text.replace(/([a-z][a-z0-9+.-]*:\/\/)[^/@\s]*@/gi, "$1***@");
}

export function gitProgram(env = process.env) {
  const git = findProgram("git", env.PATH ?? "");
  if (git === null) throw new GitMissingError();
  return git;
}

export function checkFolder(cwd) {
  let folder = null;
  try {
    folder = typeof cwd === "string" && cwd !== "" ? statSync(cwd) : null;
  } catch {
    // missing or unreadable
  }
  if (folder === null || !folder.isDirectory()) {
    throw new Error("La cartella di lavoro non esiste o non è una cartella.");
  }
}

// env: variables added to the engine's own. timeoutMs > 0 runs git in a process group
// of its own and kills it with the programs it started (ssh, helpers) after that long;
// local commands stay in the engine's group, since a new session slows every start
// down on a machine with few cores.
export function runGit(args, { cwd, env = {}, timeoutMs = 0 } = {}) {
  checkFolder(cwd);
  const git = gitProgram();
  return new Promise((resolve, reject) => {
    const child = spawnEngineChild(git, args, {
      cwd,
      detached: timeoutMs > 0,
      env: { ...process.env, GIT_TERMINAL_PROMPT: "0", LC_ALL: "C", ...env },
    });
    child.stdin.end();
    const out = [];
    const err = [];
    child.stdout.on("data", (chunk) => out.push(chunk));
    child.stderr.on("data", (chunk) => err.push(chunk));
    let timedOut = false;
    const timer =
      timeoutMs > 0
        ? setTimeout(() => {
            timedOut = true;
            try {
              process.kill(-child.pid, "SIGKILL");
            } catch {
              // already gone
            }
          }, timeoutMs)
        : null;
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(new Error(`Impossibile avviare git: ${error.message}`));
    });
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      resolve({
        code: code ?? -1,
        signal,
        timedOut,
        stdout: Buffer.concat(out).toString("utf8"),
        stderr: redact(Buffer.concat(err).toString("utf8")),
      });
    });
  });
}
