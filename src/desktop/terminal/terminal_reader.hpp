#pragma once
#include <memory>
#include <string>

#include "core/shell.hpp"
#include "desktop/terminal/page_credits.hpp"
#include "desktop/terminal/shared_master.hpp"

namespace ruvovi::terminal {

// The body of a session's reader thread: every read of up to 8,192 bytes that
// decodes to text becomes one "terminal-data"; queued input goes out when the
// master takes it. Ends when the output ends (0 bytes or EIO: the slave's last
// holder is gone) or, once the session is released, after reading out what the
// master still holds. It reads only while an event credit is free.
void run_terminal_reader(std::shared_ptr<SharedMaster> master, std::shared_ptr<PageCredits> credits,
                         std::string id, Shell& shell);

}  // namespace ruvovi::terminal
