#pragma once
#include <memory>
#include <string>

#include "core/shell.hpp"
#include "desktop/terminal/shared_master.hpp"
#include "platform/page_budget.hpp"

namespace ruvovi::terminal {

// Bytes of a session's output at most on their way to the page.
inline constexpr std::size_t kPageBudgetBytes = 512 * 1024;

// The body of a session's reader thread: every read of up to 8,192 bytes that
// decodes to text becomes one "terminal-data"; queued input goes out when the
// master takes it. Ends when the output ends (0 bytes or EIO: the slave's last
// holder is gone) or, once the session is released, after reading out what the
// master still holds. It reads only while its page budget is not spent.
void run_terminal_reader(std::shared_ptr<SharedMaster> master, std::shared_ptr<PageBudget> budget,
                         std::string id, Shell& shell);

}  // namespace ruvovi::terminal
