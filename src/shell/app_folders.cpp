#include "shell/app_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/home_folder.hpp"
#include "platform/os_error.hpp"

namespace ruvovi {
namespace {

std::optional<std::filesystem::path> absolute_variable(const Environment& environment,
                                                       const char* name) {
  auto value = environment.get(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

std::filesystem::path app_data_folder(const std::string& identifier,
                                      const Environment& environment) {
  auto base = absolute_variable(environment, "XDG_DATA_HOME");
  if (!base) base = home_dir(environment) / ".local" / "share";
  return *base / identifier;
}

Result<std::filesystem::path> private_runtime_folder(const std::string& identifier,
                                                     const Environment& environment) {
  std::filesystem::path folder;
  if (auto runtime = absolute_variable(environment, "XDG_RUNTIME_DIR")) {
    folder = *runtime / identifier;
  } else {
    folder = std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(getuid()));
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return fail("the folder " + folder.string() + " is not private to this user");
  }
  return folder;
}

std::filesystem::path executable_folder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return self.parent_path();
}

}  // namespace ruvovi
