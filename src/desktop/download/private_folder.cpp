#include "desktop/download/private_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os_error.hpp"

namespace ruvovi::download {

Result<PrivateFolder> PrivateFolder::create(const std::filesystem::path& parent,
                                            std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return fail(os_error_text(errno));
  return PrivateFolder(std::filesystem::path(pattern));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ruvovi::download
