#include "engine/engine_commands.hpp"

#include "engine/forwarded_command.hpp"

namespace ruvovi::engine {

std::vector<CommandRow> engine_command_rows() {
  std::vector<CommandRow> rows;
  for (ForwardedCommand command : {
           ForwardedCommand{"zoz_catalog", "catalog", {}, {}},
       }) {
    rows.push_back(forwarded_row(std::move(command)));
  }
  return rows;
}

}  // namespace ruvovi::engine
