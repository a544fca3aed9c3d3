#include "desktop/update/install_script.hpp"

#include <unistd.h>

#include <string>

#include "desktop/download/write_all.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::update {
namespace {

constexpr std::string_view kScript =
    R"(# Installs a downloaded release. Arguments: the application's process id, the
# release archive (.tar.gz of the installation folder's contents), the executable.
set -eu
app_pid=$1
archive=$2
executable=$3

while kill -0 "$app_pid" 2>/dev/null; do
  sleep 0.1
done

install_dir=${executable%/*}
update_dir=${archive%/*}
staging="$install_dir.new-$$"
previous="$install_dir.old-$$"

mkdir -- "$staging"
code=0
tar -xzf "$archive" -C "$staging" --no-same-owner || code=$?
if [ "$code" -ne 0 ]; then
  rm -rf -- "$staging"
  echo "Installazione fallita ($code)." >&2
  exit 1
fi

mv -- "$install_dir" "$previous"
if ! mv -- "$staging" "$install_dir"; then
  mv -- "$previous" "$install_dir"
  exit 1
fi

"$executable" </dev/null >/dev/null 2>&1 &
rm -rf -- "$previous" "$update_dir"
)";

}  // namespace

std::string_view install_script_text() { return kScript; }

Result<void> start_install_script(const UpdateFolder& folder, const std::filesystem::path& archive,
                                  const std::filesystem::path& executable) {
  const auto script = folder.path() / "install.sh";
  {
    RUVOVI_TRY(script_file, folder.create_file("install.sh"));
    if (auto written = download::write_all(script_file.get(), kScript); !written) return written;
  }
  RUVOVI_TRY(log, folder.create_file("install.log"));
  SpawnOptions options{
      .program = "/bin/sh",
      .args = {script.string(), std::to_string(getpid()), archive.string(), executable.string()},
      .environment = Environment::process(),
      .working_dir = std::filesystem::path("/"),
      .stdin_mode = StdioNull{},
      .stdout_mode = StdioFd{log.get()},
      .stderr_mode = StdioFd{log.get()},
      .group = ProcessGroup::Detached,
  };
  RUVOVI_TRY(child, spawn_child(options));
  return {};  // dropping the child hands it to the background reaper
}

}  // namespace ruvovi::update
