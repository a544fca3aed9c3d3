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

// The folder, created 0700 when absent; an existing one must be a real folder of this
// user's that nobody else can use.
Result<std::filesystem::path> claim_private_folder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return fail("the folder " + folder.string() + " is not private to this user");
  }
  return folder;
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
  if (auto runtime = absolute_variable(environment, "XDG_RUNTIME_DIR"))
    return claim_private_folder(*runtime / identifier);
  // Anyone can make this name in /tmp first: then the cache folder serves instead.
  auto shared = claim_private_folder(std::filesystem::path("/tmp") /
                                     (identifier + "-" + std::to_string(getuid())));
  if (shared) return shared;
  auto cache = absolute_variable(environment, "XDG_CACHE_HOME");
  if (!cache) cache = home_dir(environment) / ".cache";
  std::error_code error;
  std::filesystem::create_directories(*cache / identifier, error);
  if (error) return fail(os_error_text(error.value()));
  return claim_private_folder(*cache / identifier / "runtime");
}

std::filesystem::path executable_folder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return self.parent_path();
}

}  // namespace ruvovi
