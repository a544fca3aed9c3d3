// CHANGELOG.md: task lines under a section, committed on a branch by the author.
import { lstatSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { GitFailure } from "./repo.mjs";

export const CHANGELOG = "CHANGELOG.md";

const oneLine = (text) => text.replace(/\s*[\r\n]+\s*/g, " ").trim();

// null, or [{id, title}] with texts (an id may be a number); anything else is refused.
export function checkChangelogTasks(value) {
  if (value === undefined || value === null) return null;
  const valid =
    Array.isArray(value) &&
    value.every(
      (task) =>
        task !== null &&
        typeof task === "object" &&
        !Array.isArray(task) &&
        (typeof task.id === "string" || Number.isInteger(task.id)) &&
        typeof task.title === "string",
    );
  if (!valid)
    throw new GitFailure("Attività del changelog non valide: serve un elenco di {id, title}.");
  return value.map((task) => `- ${oneLine(task.title)} (${oneLine(String(task.id))})`);
}

// The file's text with `lines` at the end of section `heading` (made when missing,
// above the first other section).
export function withSectionLines(text, heading, lines) {
  const rows = text === "" ? ["# Changelog", ""] : text.replace(/\n$/, "").split("\n");
  let start = rows.indexOf(heading);
  if (start < 0) {
    const next = rows.findIndex((row) => row.startsWith("## "));
    start = next < 0 ? rows.length : next;
    if (start > 0 && rows[start - 1] !== "") rows.splice(start++, 0, "");
    rows.splice(start, 0, heading, ...(next < 0 ? [] : [""]));
  }
  let end = rows.findIndex((row, at) => at > start && row.startsWith("## "));
  if (end < 0) end = rows.length;
  while (end > start + 1 && rows[end - 1] === "") end -= 1;
  const blank = rows[end - 1] === heading ? [""] : [];
  rows.splice(end, 0, ...blank, ...lines);
  return `${rows.join("\n")}\n`;
}

// Writes the lines in the tree at `folder` and commits them: the new commit id.
export async function commitChangelog(repo, folder, env, heading, lines, message) {
  const path = join(folder, CHANGELOG);
  let text = "";
  try {
    const found = lstatSync(path);
    if (!found.isFile()) throw new GitFailure(`${CHANGELOG} non è un file: changelog non scritto.`);
    text = readFileSync(path, "utf8");
  } catch (error) {
    if (error.code !== "ENOENT") throw error;
  }
  writeFileSync(path, withSectionLines(text, heading, lines));
  await repo.must(["add", "--end-of-options", CHANGELOG], "Impossibile preparare il changelog", {
    change: true,
    cwd: folder,
  });
  await repo.must(
    ["commit", "--quiet", "-m", message],
    "Impossibile fare il commit del changelog",
    { change: true, cwd: folder, env },
  );
  return (
    await repo.must(["rev-parse", "HEAD"], "Impossibile leggere il commit", { cwd: folder })
  ).trim();
}
