// "runPlanCheck" {cwd, kind, command, sessionKey} -> {kind, sessionKey, exitCode,
// signal, timedOut, durationMs, outputTail}, also sent as a {type: "planCheck", ...} event.
import { runPlanCheck } from "../runs/plan_check.mjs";
import { runFolder } from "../runs/run_folder.mjs";

export const planCheckMethods = {
  async runPlanCheck({ cwd, kind, command, sessionKey }, { emit }) {
    if (typeof command !== "string" || command.trim() === "")
      throw new Error("Comando del controllo mancante");
    const result = await runPlanCheck({ folder: runFolder(cwd), kind, command, sessionKey });
    emit({ type: "planCheck", ...result });
    return result;
  },
};
