// The providers that can run agent sessions, by provider id.
import { claudeCode } from "./claude_code.mjs";

export const sessionProviders = { "claude-code": claudeCode };
