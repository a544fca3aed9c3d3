#include "desktop/update/install_script.hpp"

#include <unistd.h>

#include <string>

#include "desktop/download/write_all.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::update {
namespace {

constexpr std::string_view kScript =
    R"(# Installs a downloaded release. Arguments: the application's process id, the
# release archive (.tar.gz of an installation folder's contents), the executable,
# and the seconds the new executable has to report that it has started.
set -u
app_pid=$1
archive=$2
executable=$3
start_limit=$4

install_dir=${executable%/*}
update_dir=${archive%/*}
staging="$install_dir.new-$$"
previous="$install_dir.old-$$"
started="$update_dir/started"

fail() {
  echo "$2" >&2
  echo "Installazione fallita ($1)." >&2
  exit 1
}

# Ended processes that are not yet reaped count as ended.
running() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  state=${stat##*) }
  [ "${state%% *}" != Z ]
}

# Only a folder with the installation's marker is ever replaced.
is_installation() {
  marker="$1/.rovidarari-ruvovi-installation"
  [ -f "$marker" ] && [ ! -L "$marker" ] && read -r id _ < "$marker" &&
    [ "$id" = com.rovidarari.ruvovi ]
}

put_back_previous() {
  rm -rf -- "$install_dir"
  mv -- "$previous" "$install_dir" || echo "the previous installation stays in $previous" >&2
}

while running "$app_pid"; do
  sleep 0.1
done

is_installation "$install_dir" ||
  fail 1 "$install_dir is not an installation folder: nothing was changed"
mkdir -- "$staging" || fail 1 "cannot create $staging"
code=0
tar -xzf "$archive" -C "$staging" --no-same-owner || code=$?
if [ "$code" -ne 0 ]; then
  rm -rf -- "$staging"
  fail "$code" "cannot unpack $archive"
fi
if ! is_installation "$staging" || [ ! -x "$staging/${executable##*/}" ]; then
  rm -rf -- "$staging"
  fail 1 "the release holds no installation with ${executable##*/}"
fi
if ! mv -- "$install_dir" "$previous"; then
  rm -rf -- "$staging"
  fail 1 "cannot move $install_dir aside"
fi
if ! mv -- "$staging" "$install_dir"; then
  mv -- "$previous" "$install_dir"
  rm -rf -- "$staging"
  fail 1 "cannot move the release into $install_dir"
fi

# The previous installation stays until the new executable reports that it started.
RUVOVI_UPDATE_STARTED_FILE=$started "$executable" </dev/null >/dev/null 2>&1 &
new_pid=$!
ticks=0
until [ -e "$started" ]; do
  if ! running "$new_pid"; then
    [ -e "$started" ] && break
    code=0
    wait "$new_pid" || code=$?
    put_back_previous
    fail "$code" "the new executable ended before it started: the previous installation is back"
  fi
  if [ "$ticks" -ge $((start_limit * 10)) ]; then
    kill -KILL "$new_pid"
    wait "$new_pid"
    put_back_previous
    fail 124 "the new executable did not start within $start_limit seconds: the previous installation is back"
  fi
  sleep 0.1
  ticks=$((ticks + 1))
done
rm -rf -- "$previous" "$update_dir"
)";

}  // namespace

std::string_view install_script_text() { return kScript; }

Result<void> start_install_script(const UpdateFolder& folder, const std::filesystem::path& archive,
                                  const std::filesystem::path& executable,
                                  std::chrono::seconds start_limit) {
  const auto script = folder.path() / "install.sh";
  {
    RUVOVI_TRY(script_file, folder.create_file("install.sh"));
    if (auto written = download::write_all(script_file.get(), kScript); !written) return written;
  }
  RUVOVI_TRY(log, folder.create_file("install.log"));
  SpawnOptions options{
      .program = "/bin/sh",
      .args = {script.string(), std::to_string(getpid()), archive.string(), executable.string(),
               std::to_string(start_limit.count())},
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
