#include "desktop/terminal/shell_launch.hpp"

#include "desktop/terminal/terminal_path.hpp"
#include "engine/child_environment.hpp"
#include "engine/node_selection.hpp"
#include "platform/home_folder.hpp"

namespace ruvovi::terminal {

std::string terminal_base_path(const engine::EnginePlaces& places,
                               const engine::NodeVersionProbe& probe) {
  auto runtime = engine::resolve_node_runtime(engine::node_search_places(places), probe);
  if (!runtime) return places.environment.get("PATH").value_or("");
  return engine::build_child_path(runtime->path, engine::path_inputs(places.environment));
}

Environment shell_environment(const Environment& application, const std::string& path) {
  Environment environment = application.with("PATH", path)
                                .with("TERM", "xterm-256color")
                                .with("COLORTERM", "truecolor")
                                .with("TERM_PROGRAM", "Rovidarari");
  if (!application.get("LANG")) environment = environment.with("LANG", "en_US.UTF-8");
  return environment;
}

SpawnOptions shell_spawn_options(const TerminalPlaces& places, const std::string& base_path,
                                 const std::filesystem::path& slave) {
  const Environment& application = places.engine.environment;
  const std::filesystem::path home = home_dir(application);
  return SpawnOptions{
      .program = places.shell,
      .environment = shell_environment(application, terminal_path(home, base_path)),
      .working_dir = home,
      .terminal = slave,
  };
}

}  // namespace ruvovi::terminal
