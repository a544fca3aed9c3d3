// The application installs an update end to end: the page reads the manifest and
// calls `install_desktop_update`, the application quits, and the install script
// replaces a stand-in installation and starts it again.
#include <gtest/gtest.h>

#include <fstream>

#include "app_process.hpp"
#include "folder_files.hpp"
#include "loopback_https_server.hpp"
#include "release_signer.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The manifest, both download addresses and the signature use this one name, and the failing case
// expects to find the archive under it in the update's temporary folder.
const std::string kArtefact = "app-0.2.98-linux.tar.gz";

// Each case lays out an old installation, publishes a release and then calls update_and_quit, in
// that order, because the application reads the manifest as soon as it is told to install. When
// that call returns the application has ended, but the script may still be working, so results are
// polled.
class UpdateE2eTest : public ::testing::Test {
 protected:
  // An installation whose executable reports its start to the update and writes
  // `version` beside the installation folder.
  void make_installation(const fs::path& folder, const std::string& version) {
    // The shell script takes its own folder from `$0`, so `opt/rovidarari/rovidarari-ruvovi`
    // writes `opt/started`. That file lies outside the folder being replaced and survives the
    // swap.
    const fs::path executable = folder / "rovidarari-ruvovi";
    write_file(executable, "#!/bin/sh\n: > \"$RUVOVI_UPDATE_STARTED_FILE\"\necho " + version +
                               " > \"${0%/*}/../started\"\n");
    fs::permissions(executable, fs::perms::owner_all);
    write_file(folder / "runtime" / (version + ".txt"), version);
    // The marker text is the same for every `version`; the cases tell old from new by
    // `runtime/<version>.txt` and by what `started` contains.
    write_file(folder / ".rovidarari-ruvovi-installation", "com.rovidarari.ruvovi 0.2.97\n");
  }

  // A release: the archive's bytes and its signature, and the manifest naming it.
  void publish(const std::string& archive) {
    server.answer("/apps/latest.json", {.body = R"({"artefact":")" + kArtefact + R"("})"});
    server.answer("/apps/" + kArtefact, {.body = archive});
    // The signature is made over whatever bytes are given, valid archive or not, so a case can get
    // past the signature check and fail only at unpacking.
    server.answer("/apps/" + kArtefact + ".sig",
                  {.body = signer.sign(kArtefact, "0.2.98", archive)});
  }

  std::string packed_installation(const std::string& version) {
    const fs::path folder = home.root() / "pack";
    make_installation(folder, version);
    const fs::path archive = home.root() / "packed.tar.gz";
    const auto tar =
        find_program("tar", Environment::process().get("PATH").value_or("/usr/bin:/bin"));
    // With `-C` and `.` the entries are relative to the installation itself, so the archive has no
    // enclosing folder.
    EXPECT_EQ(run_program(*tar, {"-czf", archive.string(), "-C", folder.string(), "."},
                          Environment::process()),
              0);
    return read_file(archive);
  }

  // Runs the application until the update has made it quit.
  void update_and_quit() {
    AppProcess app(
        RUVOVI_E2E_BINARY,
        home.environment({{"RUVOVI_E2E_RELEASE_BASE", server.base_url() + "/apps/"},
                          {"RUVOVI_E2E_RELEASE_CA", server.ca_file().string()},
                          {"RUVOVI_E2E_RELEASE_KEY", signer.public_key_hex()},
                          {"RUVOVI_E2E_INSTALL_EXE", (install / "rovidarari-ruvovi").string()},
                          {"TMPDIR", temp.string()}}));
    ASSERT_TRUE(app.report("ready"));
    app.run("install-update");
    auto manifest = app.report("update-manifest");
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["value"], R"({"artefact":")" + kArtefact + R"("})");
    auto exit = app.wait_exit(20s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code(), 0);
  }

  // `install` and `temp` are built from `home`, which therefore has to be declared before them.
  TestHome home;
  LoopbackHttpsServer server;
  ReleaseSigner signer;
  fs::path install = home.root() / "opt" / "rovidarari";
  fs::path temp = home.root() / "tmp";
};

TEST_F(UpdateE2eTest, TheScriptReplacesTheInstallationAndStartsIt) {
  fs::create_directories(temp);
  make_installation(install, "old");
  publish(packed_installation("new"));
  update_and_quit();
  ASSERT_TRUE(eventually([&] { return read_file(home.root() / "opt" / "started") == "new\n"; }));
  EXPECT_TRUE(fs::exists(install / "runtime" / "new.txt"));
  EXPECT_FALSE(fs::exists(install / "runtime" / "old.txt"));
  EXPECT_TRUE(eventually([&] { return names_in(temp).empty(); }));
  // Only the new folder and its start note remain, so the previous installation was not left
  // beside it.
  EXPECT_EQ(names_in(home.root() / "opt"), (std::vector<std::string>{"rovidarari", "started"}));
}

TEST_F(UpdateE2eTest, AnArchiveTarCannotReadLeavesTheOldInstallation) {
  fs::create_directories(temp);
  make_installation(install, "old");
  publish("signed, but not an archive");
  update_and_quit();
  fs::path log;
  ASSERT_TRUE(eventually([&] {
    // The update picks its folder's name, so the log is found by listing `temp`; `log` stays empty
    // until an entry appears.
    for (const auto& entry : fs::directory_iterator(temp)) log = entry.path() / "install.log";
    return read_file(log).ends_with("Installazione fallita (2).\n");
  })) << read_file(log);
  // Leaves time for a wrongly started executable to write `started`, which the next check would
  // then find.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(names_in(home.root() / "opt"), std::vector<std::string>{"rovidarari"});
  EXPECT_TRUE(fs::exists(install / "runtime" / "old.txt"));
  EXPECT_EQ(names_in(log.parent_path()),
            (std::vector<std::string>{kArtefact, "install.log", "install.sh"}));
}

}  // namespace
}  // namespace ruvovi::testing
