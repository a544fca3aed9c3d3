#include "engine/node_preference.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json.hpp"
#include "core/text.hpp"
#include "engine/runtime_files.hpp"
#include "platform/os_error.hpp"

namespace ruvovi::engine {
namespace {

std::optional<std::string> trimmed_text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto text = trim_unicode(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::filesystem::path node_preference_file(const std::filesystem::path& home) {
  return home / ".rovidarari/zoz/node.json";
}

NodePreference read_node_preference(const std::filesystem::path& home) {
  std::ifstream file(node_preference_file(home), std::ios::binary);
  if (!file) return {};
  std::stringstream contents;
  contents << file.rdbuf();
  Json object = Json::parse(contents.str(), nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return {};
  return {trimmed_text(object, "path"), trimmed_text(object, "preference")};
}

Result<void> write_node_preference(const std::filesystem::path& home,
                                   const NodePreference& preference) {
  const auto file = node_preference_file(home);
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail(os_error_text(error.value()));
  if (!preference.path && !preference.preference) {
    std::filesystem::remove(file, error);
    return {};
  }
  Json object = Json::object();
  if (preference.path) object["path"] = *preference.path;
  if (preference.preference) object["preference"] = *preference.preference;
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << object.dump(2, ' ', false, Json::error_handler_t::replace);
  out.close();
  if (!out) return fail(os_error_text(errno ? errno : EIO));
  return {};
}

Result<void> save_node_path_preference(const std::filesystem::path& home,
                                       const std::optional<std::string>& path) {
  NodePreference preference = read_node_preference(home);
  preference.path = trimmed_or_none(path);
  preference.preference = preference.path ? "system" : "bundled";
  return write_node_preference(home, preference);
}

std::filesystem::path normalize_node_path(const std::filesystem::path& home,
                                          std::string_view text) {
  text = trim_unicode(text);
  std::filesystem::path path;
  if (text == "~") {
    path = home;
  } else if (text.starts_with("~/")) {
    path = home / text.substr(2);
  } else {
    path = std::string(text);
  }
  if (!is_existing_folder(path)) return path;
  for (auto candidate : {path / "bin" / kNodeFileName, path / kNodeFileName}) {
    if (is_existing_file(candidate)) return candidate;
  }
  return path;
}

}  // namespace ruvovi::engine
