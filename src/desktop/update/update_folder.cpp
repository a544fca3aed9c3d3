#include "desktop/update/update_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/os_error.hpp"

namespace ruvovi::update {

Result<UpdateFolder> UpdateFolder::create(const std::filesystem::path& temp_dir) {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  if (since_1970.count() < 0) return fail("system time is before 1970-01-01 00:00:00 UTC");
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count();
  std::error_code error;
  std::filesystem::create_directories(temp_dir, error);
  if (error) return fail(os_error_text(error.value()));
  auto path = temp_dir /
              ("rovidarari-update-" + std::to_string(getpid()) + "-" + std::to_string(nanoseconds));
  if (mkdir(path.c_str(), 0700) != 0) return fail(os_error_text(errno));
  return UpdateFolder(std::move(path));
}

Result<UniqueFd> UpdateFolder::create_file(const std::string& name) const {
  UniqueFd fd(open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return fail(os_error_text(errno));
  return fd;
}

UpdateFolder::UpdateFolder(UpdateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

UpdateFolder::~UpdateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ruvovi::update
