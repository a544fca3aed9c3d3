#pragma once
// The two events of a session, sent to every webview; a failed emit is ignored.
#include <optional>
#include <string>
#include <string_view>

#include "core/shell.hpp"
#include "platform/page_budget.hpp"

namespace ruvovi::terminal {

// `text` is valid UTF-8. Holds the payload's size of `budget` until the pages have
// run it.
void emit_terminal_data(Shell& shell, const std::string& id, std::string_view text,
                        PageBudget& budget);
// `code` is absent when waiting for the shell failed.
void emit_terminal_exit(Shell& shell, const std::string& id, std::optional<int> code);

}  // namespace ruvovi::terminal
