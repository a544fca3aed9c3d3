#pragma once
// Runs desktop commands through a dispatcher over a fake shell and waits for each answer.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace ruvovi::testing {

// Dispatches without waiting; the future settles with the answer.
inline std::future<Result<Answer>> start_call(Dispatcher& dispatcher, const std::string& name,
                                              Json args, const std::string& window) {
  auto settled = std::make_shared<std::promise<Result<Answer>>>();
  auto future = settled->get_future();
  Request request{name, std::move(args), window,
                  Responder([settled](Result<Answer> r) { settled->set_value(std::move(r)); })};
  if (!dispatcher.dispatch(request)) settled->set_value(fail("not found"));
  return future;
}

// The answer as JSON text, or the rejection text prefixed with "error: ".
inline std::string answer_text(std::future<Result<Answer>> future) {
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "unsettled";
  auto outcome = future.get();
  if (!outcome) return "error: " + outcome.error();
  return answer_json_text(*outcome);
}

template <class ShellType = FakeShell>
struct CommandCaller {
  explicit CommandCaller(CommandTable rows) : dispatcher(app, std::move(rows)) {}

  std::future<Result<Answer>> start(const std::string& name, Json args = Json::object(),
                                    const std::string& window = "main") {
    return start_call(dispatcher, name, std::move(args), window);
  }

  static std::string text_of(std::future<Result<Answer>> future) {
    return answer_text(std::move(future));
  }

  std::string call(const std::string& name, Json args = Json::object(),
                   const std::string& window = "main") {
    return text_of(start(name, std::move(args), window));
  }

  ShellType shell;
  Runtime runtime{2, 4};
  States states;
  App app{shell, runtime, states};
  Dispatcher dispatcher;
};

}  // namespace ruvovi::testing
