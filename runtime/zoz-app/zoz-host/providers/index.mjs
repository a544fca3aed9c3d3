// The providers the engine runs, by provider id: sessions, logins and skill folders.
import { claudeCode } from "./claude_code.mjs";
import { copilot } from "./copilot.mjs";
import { cursorAgent } from "./cursor_agent.mjs";

export const sessionProviders = { "claude-code": claudeCode, copilot, cursor: cursorAgent };
