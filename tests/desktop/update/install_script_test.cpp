// The install script run by itself with /bin/sh, on installations and releases of
// stand-in executables: what it replaces, what it refuses, and what it puts back.
#include "desktop/update/install_script.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/child_process.hpp"
#include "support/folder_files.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi::update {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

const std::string kMarker = ".rovidarari-ruvovi-installation";
const std::string kExecutable = "rovidarari-ruvovi";

// Runs a program to its end, its output and errors into `log` when one is given.
int run(const fs::path& program, const std::vector<std::string>& args, const fs::path& log = {}) {
  SpawnOptions options{.program = program, .args = args, .environment = Environment::process()};
  // The options hold only the descriptor's number, so the owner has to stay open until the child
  // has been spawned. It closes when this function returns.
  UniqueFd log_fd;
  if (!log.empty()) {
    log_fd = UniqueFd(open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    options.stdout_mode = StdioFd{log_fd.get()};
    options.stderr_mode = StdioFd{log_fd.get()};
  }
  auto child = spawn_child(options);
  // -1 stands for a program that could not be started.
  return child ? (*child)->wait().code() : -1;
}

// Stand-in executables: what each does when the script starts it.
// Notes what lies beside its folder before it reports its start: once it has, the script
// may remove the previous installation.
const std::string kStarts =
    "#!/bin/sh\nls -A \"${0%/*}/..\" > \"${0%/*}/../../beside\"\n"
    ": > \"$RUVOVI_UPDATE_STARTED_FILE\"\n";
// Its status, 3, is the number expected in the log's last line, which tells an early end from a
// start that is never reported.
const std::string kEndsAtOnce = "#!/bin/sh\nexit 3\n";
// `exec` makes the sleep take over the shell's process, so ending that one process leaves no sleep
// behind.
const std::string kNeverReports = "#!/bin/sh\nexec sleep 600\n";

// Left at its defaults, an installation starts properly but has no marker, so `{.version =
// "0.2.97"}` is one the script must refuse.
struct Installation {
  std::string version;
  std::string executable = kStarts;
  std::optional<std::string> marker;  // the marker's text; none: no marker
};

// The marker carries the version, so reading it back after a run tells which installation is in
// place.
Installation marked(std::string version, std::string executable = kStarts) {
  return {version, executable, "com.rovidarari.ruvovi " + version + "\n"};
}

// A case lays out `install_dir`, packs a release with archive_of and runs the script with install,
// then looks at the folders, the exit code and the log. Everything lies under one temporary root,
// and the space in `my apps` makes unquoted paths in the script fail.
class InstallScriptTest : public ::testing::Test {
 public:  // the cases' archive makers reach in
  // An installation folder: the executable, a file of its own and the marker.
  static void lay_out(const fs::path& folder, const Installation& installation) {
    write_file(folder / kExecutable, installation.executable);
    fs::permissions(folder / kExecutable, fs::perms::owner_all);
    write_file(folder / "runtime" / (installation.version + ".txt"), installation.version);
    if (installation.marker) write_file(folder / kMarker, *installation.marker);
  }

  fs::path archive_of(const Installation& release) {
    const fs::path folder = root / "pack";
    // Cleared before packing so that nothing from an earlier release gets into this archive, and
    // again afterwards.
    fs::remove_all(folder);
    lay_out(folder, release);
    const fs::path archive = update_dir / "release-linux.tar.gz";
    fs::create_directories(update_dir);
    EXPECT_EQ(run("/bin/tar", {"-czf", archive.string(), "-C", folder.string(), "."}), 0);
    fs::remove_all(folder);
    return archive;
  }

  // Runs the script to its end against `archive`, the application `app_pid`.
  void install(const fs::path& archive, pid_t app_pid = ended_pid(), int start_limit = 60) {
    const fs::path script = update_dir / "install.sh";
    write_file(script, std::string(install_script_text()));
    // The script's arguments go by position: the process to wait for, the archive, the installed
    // executable and the seconds allowed for the start. The log lies in the update folder, so a
    // successful run removes it too.
    exit_code = run("/bin/sh",
                    {script.string(), std::to_string(app_pid), archive.string(),
                     (install_dir / kExecutable).string(), std::to_string(start_limit)},
                    update_dir / "install.log");
  }

  // The id of a process that has ended and been reaped.
  static pid_t ended_pid() {
    // Waiting reaps the child, so the script finds no such process and goes straight on. The id is
    // read first, while the child still exists.
    auto child = spawn_child({.program = "/bin/true", .environment = Environment::process()});
    const pid_t pid = (*child)->pid();
    (*child)->wait();
    return pid;
  }

  std::string log() const { return read_file(update_dir / "install.log"); }

  testing::TempFolder root;
  fs::path apps = root / "my apps";
  fs::path install_dir = apps / "rovidarari-ruvovi";
  fs::path update_dir = root / "tmp" / "rovidarari-update-1-2";
  // Stays -1 until the script has ended. It is atomic because one case runs install on a second
  // thread while the test reads it.
  std::atomic<int> exit_code{-1};
};

TEST_F(InstallScriptTest, AMarkedInstallationIsReplacedAndThePreviousOneKeptUntilTheStart) {
  lay_out(install_dir, marked("0.2.97"));
  // A file the new release does not contain. It has to vanish, which shows that the folder is
  // replaced as a whole and not unpacked over.
  write_file(install_dir / "left-by-the-old-release", "x");
  const fs::path archive = archive_of(marked("0.2.98"));
  install(archive);
  EXPECT_EQ(exit_code, 0) << log();
  EXPECT_EQ(names_in(install_dir), (std::vector<std::string>{kMarker, kExecutable, "runtime"}));
  EXPECT_EQ(names_in(install_dir / "runtime"), std::vector<std::string>{"0.2.98.txt"});
  EXPECT_EQ(read_file(install_dir / kMarker), "com.rovidarari.ruvovi 0.2.98\n");
  // While the new executable started, the previous installation lay beside it.
  const std::string beside = read_file(root / "beside");
  EXPECT_TRUE(beside.starts_with("rovidarari-ruvovi\nrovidarari-ruvovi.old-")) << beside;
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"rovidarari-ruvovi"});
  EXPECT_FALSE(fs::exists(update_dir));
}

TEST_F(InstallScriptTest, RefusalsLeaveTheFolderAsItWas) {
  struct Case {
    std::string name;
    Installation installed;
    // A function rather than a path, because each archive has to be built after the loop has
    // cleared the update folder.
    std::function<fs::path(InstallScriptTest&)> archive;
    std::string last_line;
  };
  auto release = [](Installation installation) {
    return [installation](InstallScriptTest& test) { return test.archive_of(installation); };
  };
  const std::vector<Case> cases = {
      {"no marker",
       {.version = "0.2.97"},
       release(marked("0.2.98")),
       "Installazione fallita (1).\n"},
      {"another program's marker",
       {.version = "0.2.97", .marker = "org.example.other 0.2.97\n"},
       release(marked("0.2.98")),
       "Installazione fallita (1).\n"},
      {"empty marker",
       {.version = "0.2.97", .marker = ""},
       release(marked("0.2.98")),
       "Installazione fallita (1).\n"},
      {"release without a marker", marked("0.2.97"), release({.version = "0.2.98"}),
       "Installazione fallita (1).\n"},
      {"release without the executable", marked("0.2.97"),
       [](InstallScriptTest& test) {
         // Packs a complete release, unpacks it, deletes the executable and packs it again under
         // the same name, so the marker is present and only the executable is missing.
         const fs::path archive = test.archive_of(marked("0.2.98"));
         const fs::path folder = test.root / "pack";
         fs::create_directories(folder);
         EXPECT_EQ(run("/bin/tar", {"-xzf", archive.string(), "-C", folder.string()}), 0);
         fs::remove(folder / kExecutable);
         EXPECT_EQ(run("/bin/tar", {"-czf", archive.string(), "-C", folder.string(), "."}), 0);
         return archive;
       },
       "Installazione fallita (1).\n"},
      {"not an archive", marked("0.2.97"),
       [](InstallScriptTest& test) {
         write_file(test.update_dir / "release-linux.tar.gz", "signed, but not an archive");
         return test.update_dir / "release-linux.tar.gz";
       },
       "Installazione fallita (2).\n"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    // All cases share one fixture, so both trees are removed to keep one case's folders out of the
    // next.
    fs::remove_all(root / "my apps");
    fs::remove_all(root / "tmp");
    lay_out(install_dir, one.installed);
    write_file(install_dir / "notes of the user.txt", "mine");
    // Taken after the user's file is written, so the later comparison covers that file too.
    const auto before = names_in(install_dir);
    install(one.archive(*this));
    EXPECT_NE(exit_code, 0);
    EXPECT_TRUE(log().ends_with(one.last_line)) << log();
    EXPECT_EQ(names_in(install_dir), before);
    EXPECT_EQ(read_file(install_dir / "notes of the user.txt"), "mine");
    EXPECT_EQ(read_file(install_dir / kExecutable), one.installed.executable);
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"rovidarari-ruvovi"});
    EXPECT_FALSE(fs::exists(root / "beside"));  // nothing was started
    EXPECT_TRUE(fs::exists(update_dir / "install.sh"));
  }
}

TEST_F(InstallScriptTest, AFailedStartPutsThePreviousInstallationBack) {
  struct Case {
    std::string name;
    std::string executable;
    std::string last_line;
  };
  // The number in the log tells the failures apart: 3 is the executable's own exit status, 124 the
  // one for a start that ran out of time.
  const std::vector<Case> cases = {
      {"ends at once", kEndsAtOnce, "Installazione fallita (3).\n"},
      {"never reports its start", kNeverReports, "Installazione fallita (124).\n"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    fs::remove_all(root / "my apps");
    fs::remove_all(root / "tmp");
    lay_out(install_dir, marked("0.2.97"));
    // A limit of one second instead of the default 60 keeps the case that never reports short.
    install(archive_of(marked("0.2.98", one.executable)), ended_pid(), 1);
    EXPECT_NE(exit_code, 0);
    EXPECT_TRUE(log().ends_with(one.last_line)) << log();
    EXPECT_EQ(read_file(install_dir / kMarker), "com.rovidarari.ruvovi 0.2.97\n");
    EXPECT_EQ(names_in(install_dir / "runtime"), std::vector<std::string>{"0.2.97.txt"});
    // The release carried a different executable, so finding kStarts proves the old file is back
    // and not merely the marker.
    EXPECT_EQ(read_file(install_dir / kExecutable), kStarts);
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"rovidarari-ruvovi"});
    EXPECT_TRUE(fs::exists(update_dir / "install.log"));
  }
}

TEST_F(InstallScriptTest, NothingChangesWhileTheApplicationRuns) {
  lay_out(install_dir, marked("0.2.97"));
  const fs::path archive = archive_of(marked("0.2.98"));
  // The sleep plays the running application, whose process id the script is given to wait for.
  auto app = spawn_child(
      {.program = "/bin/sleep", .args = {"600"}, .environment = Environment::process()});
  ASSERT_TRUE(app);
  // install blocks until the script ends, so it runs on its own thread while the test looks at the
  // folder.
  std::thread script([&] { install(archive, (*app)->pid()); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(read_file(install_dir / kMarker), "com.rovidarari.ruvovi 0.2.97\n");
  EXPECT_EQ(exit_code, -1);  // still waiting
  (*app)->kill();
  (*app)->wait();
  // The application is killed and reaped before the join; joining earlier would wait on a script
  // that is itself waiting for the sleep to end. After the join, the exit code and log are final.
  script.join();
  EXPECT_EQ(exit_code, 0) << log();
  EXPECT_EQ(read_file(install_dir / kMarker), "com.rovidarari.ruvovi 0.2.98\n");
}

}  // namespace
}  // namespace ruvovi::update
