#pragma once
// One row of the command table: a name, how it runs, and its entry.
#include <asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/answer.hpp"
#include "core/app.hpp"
#include "core/args.hpp"

namespace ruvovi {

struct Invocation {
  std::string command;
  Args args;
  std::string window_label;  // the calling window
  App& app;
};

using SyncEntry = std::function<Result<Answer>(Invocation&)>;
using AsyncEntry = std::function<asio::awaitable<Result<Answer>>(Invocation&)>;

enum class CommandMode { Sync, Async, AnsweredFalse };

struct CommandRow {
  std::string name;
  CommandMode mode;
  SyncEntry sync;
  AsyncEntry async;
};

inline CommandRow sync_row(std::string name, SyncEntry entry) {
  return {std::move(name), CommandMode::Sync, std::move(entry), {}};
}
inline CommandRow async_row(std::string name, AsyncEntry entry) {
  return {std::move(name), CommandMode::Async, {}, std::move(entry)};
}
// Answered by the dispatcher itself with false; arguments are not read.
inline CommandRow answered_false_row(std::string name) {
  return {std::move(name), CommandMode::AnsweredFalse, {}, {}};
}

using CommandTable = std::vector<CommandRow>;

}  // namespace ruvovi
