#pragma once
// Routes each invoke to its row by exact name: synchronous rows settle before
// dispatch returns, asynchronous rows run as a task of the runtime.
#include <string_view>
#include <unordered_map>

#include "core/command.hpp"
#include "core/request.hpp"

namespace ruvovi {

class Dispatcher {
 public:
  Dispatcher(App& app, CommandTable table);

  // Returns false for a name that is not in the table; the request is then left
  // unsettled for the shell to reject.
  bool dispatch(Request& request);

  bool has(std::string_view name) const { return rows_.contains(std::string(name)); }
  std::size_t size() const { return rows_.size(); }

 private:
  App& app_;
  std::unordered_map<std::string, CommandRow> rows_;
};

}  // namespace ruvovi
