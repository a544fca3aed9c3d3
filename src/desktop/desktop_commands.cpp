#include "desktop/desktop_commands.hpp"

#include "desktop/environment/desktop_env_commands.hpp"
#include "desktop/pickers/picker_commands.hpp"
#include "desktop/store/storage_commands.hpp"
#include "desktop/system/system_commands.hpp"

namespace ruvovi {

CommandTable desktop_command_rows() {
  CommandTable rows;
  for (CommandTable part :
       {persistent_storage_command_rows(), system_command_rows(Environment::process()),
        picker_command_rows(), desktop_env::desktop_env_command_rows()}) {
    for (auto& row : part) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ruvovi
