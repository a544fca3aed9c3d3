// The program a stdio server definition names. A bare name is looked up on PATH only,
// so a program in the working folder never runs by name.
import { isAbsolute } from "node:path";
import { findProgram } from "../program_path.mjs";
import { programNotFound, RELATIVE_COMMAND } from "./texts.mjs";

export function programOf(command) {
  if (command.includes("/")) {
    if (!isAbsolute(command)) throw new Error(RELATIVE_COMMAND);
    return command;
  }
  const found = findProgram(command, process.env.PATH ?? "");
  if (!found) throw new Error(programNotFound(command));
  return found;
}
