#include "core/args.hpp"

namespace ruvovi {

Result<const Json*> Args::lookup(std::string_view key) const {
  if (is_bytes()) {
    return fail(wrap(key, "command " + command_ + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload"));
  }
  const Json& json = std::get<Json>(payload_);
  if (!json.is_object()) return nullptr;
  auto it = json.find(key);
  return it == json.end() ? nullptr : &*it;
}

std::string Args::wrap(std::string_view key, std::string_view error) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(error);
}

}  // namespace ruvovi
