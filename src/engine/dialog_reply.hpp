#pragma once
// Waiting for a picker's answer without holding a thread: the picker completes a
// one-shot, and a picker that drops its callback unanswered counts as cancelled.
#include <asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/shell.hpp"

namespace ruvovi::engine {

// `open` starts the picker with the callback it must call once (on any thread).
asio::awaitable<std::optional<std::filesystem::path>> wait_dialog_reply(
    std::function<void(PickDone done)> open);

}  // namespace ruvovi::engine
