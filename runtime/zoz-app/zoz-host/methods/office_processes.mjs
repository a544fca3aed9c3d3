// "closeOfficeProcesses": ends the office children that still run (their requests
// answer the interruption) and nothing else.
import { closeOfficeChildren } from "../office/processes.mjs";

async function closeOfficeProcesses() {
  return { closed: await closeOfficeChildren() };
}

export const officeProcessMethods = { closeOfficeProcesses };
