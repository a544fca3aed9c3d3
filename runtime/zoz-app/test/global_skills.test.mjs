// "listGlobalSkills" -> {skills: [{providerId, name, description}],
//                       errors: [{providerId, path, error}]}
// from home/.claude/skills, home/.copilot/skills and home/.cursor/skills, one folder
// per skill holding SKILL.md with YAML front matter (`name`, `description`).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { listGlobalSkills } from "../zoz-host/methods/global_skills.mjs";
import { startEngine } from "../fixtures/engine_child.mjs";
import { temporaryFolder } from "../fixtures/temporary_folder.mjs";

function skill(home, provider, name, content) {
  const folder = join(home, provider, "skills", name);
  mkdirSync(folder, { recursive: true });
  const file = join(folder, "SKILL.md");
  if (content !== null) writeFileSync(file, content);
  return file;
}

test("valid skills are listed, broken ones named under errors, missing folders give nothing", () => {
  const home = temporaryFolder("zoz-skills-");
  skill(
    home,
    ".claude",
    "review",
    "---\nname: review\ndescription: Reviews a change\n---\nSteps...\n",
  );
  skill(
    home,
    ".claude",
    "release",
    '---\nname: "release"\ndescription: >\n  Cuts a release,\n  tags it\n---\n',
  );
  const broken = [
    [
      skill(home, ".claude", "plain", "# No front matter\n"),
      "Skill non valida: manca l'intestazione (front matter)",
    ],
    [
      skill(home, ".claude", "nodesc", "---\nname: nodesc\n---\n"),
      "Skill non valida: manca la descrizione",
    ],
    [skill(home, ".claude", "yaml", "---\nname: [unclosed\n---\n"), null],
    [
      skill(home, ".claude", "deep", `---\nname: ${"[".repeat(5000)}${"]".repeat(5000)}\n---\n`),
      null,
    ],
    [
      skill(
        home,
        ".claude",
        "aliases",
        `---\na: &a [x, x, x, x, x, x, x, x, x]\n${Array.from({ length: 20 }, (_, i) => `b${i}: &b${i} [*${i ? `b${i - 1}` : "a"}, *${i ? `b${i - 1}` : "a"}, *${i ? `b${i - 1}` : "a"}]`).join("\n")}\nname: boom\ndescription: x\n---\n`,
      ),
      null,
    ],
    [skill(home, ".copilot", "fifo", null), "Skill non valida: non è un file"],
    [skill(home, ".copilot", "dangling", null), "Skill non valida: non leggibile (ENOENT)"],
    [
      skill(
        home,
        ".copilot",
        "huge",
        `---\nname: huge\ndescription: ${"x".repeat(300 * 1024)}\n---\n`,
      ),
      "Skill non valida: file troppo grande",
    ],
  ];
  execFileSync("mkfifo", [broken[5][0]]);
  symlinkSync(join(home, "nowhere"), broken[6][0]);
  if (process.getuid() !== 0) {
    const locked = skill(home, ".copilot", "locked", "---\nname: locked\ndescription: x\n---\n");
    chmodSync(locked, 0o000);
    broken.push([locked, "Skill non valida: non leggibile (EACCES)"]);
  }
  // No .cursor folder at all.
  const { skills, errors } = listGlobalSkills({}, { home });
  assert.deepEqual(skills, [
    { providerId: "claude-code", name: "release", description: "Cuts a release, tags it\n" },
    { providerId: "claude-code", name: "review", description: "Reviews a change" },
  ]);
  assert.deepEqual(errors.map((e) => e.path).sort(), broken.map(([path]) => path).sort());
  for (const [path, error] of broken) {
    const found = errors.find((e) => e.path === path);
    if (error) assert.equal(found.error, error, path);
    else assert.match(found.error, /^Skill non valida: /, path);
  }
});

test("the engine answers listGlobalSkills for its home folder", async () => {
  const engine = startEngine();
  try {
    skill(engine.home, ".cursor", "tidy", "---\nname: tidy\ndescription: Tidies\n---\n");
    assert.deepEqual(await engine.call({ method: "listGlobalSkills" }), {
      skills: [{ providerId: "cursor", name: "tidy", description: "Tidies" }],
      errors: [],
    });
  } finally {
    await engine.stop();
  }
});
