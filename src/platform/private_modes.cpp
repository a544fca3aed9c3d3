#include "platform/private_modes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {

Result<void> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(os_error_text(error.value()));
  (void)chmod(folder.c_str(), 0700);
  return {};
}

void make_file_private(const std::filesystem::path& file, bool create) {
  // Non-blocking, so that a pipe in the file's place cannot hold the open up.
  UniqueFd fd(open(file.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0), 0600));
  if (fd) (void)fchmod(fd.get(), 0600);
}

}  // namespace ruvovi
