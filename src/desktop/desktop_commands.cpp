#include "desktop/desktop_commands.hpp"

#include "desktop/store/storage_commands.hpp"

namespace ruvovi {

CommandTable desktop_command_rows() {
  CommandTable rows;
  for (auto* part : {&persistent_storage_command_rows}) {
    for (auto& row : part()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ruvovi
