#include "calls/screen/screen_commands.hpp"

#include "calls/screen/screen_capture_command.hpp"
#include "calls/screen/screen_capture_setup.hpp"
#include "calls/screen/screen_sources.hpp"

namespace ruvovi::calls {
namespace {

asio::awaitable<Result<Answer>> screen_sources(Invocation& invocation) {
  auto job = [display = screen_capture_setup(invocation.app).display] {
    return list_screen_sources(display);
  };
  Result<std::vector<ScreenSource>> listed =
      co_await invocation.app.runtime.blocking(std::move(job));
  if (!listed) co_return fail(std::move(listed.error()));
  OrderedJson sources = OrderedJson::array();
  for (const ScreenSource& source : *listed) sources.push_back(screen_source_json(source));
  co_return Answer(std::move(sources));
}

}  // namespace

CommandTable screen_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("native_screen_sources", screen_sources));
  rows.push_back(async_row("native_screen_capture", native_screen_capture));
  return rows;
}

}  // namespace ruvovi::calls
