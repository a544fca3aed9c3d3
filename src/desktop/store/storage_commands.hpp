#pragma once
#include "core/command.hpp"

namespace ruvovi {

inline constexpr std::string_view kStorageChangedEvent = "persistent-storage-changed";

// persistent_storage_load, _read, _write and _compare_write.
CommandTable persistent_storage_command_rows();

}  // namespace ruvovi
