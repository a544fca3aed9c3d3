#include "desktop/update/update_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "command_caller.hpp"
#include "support/loopback_https_server.hpp"
#include "support/release_signer.hpp"

namespace ruvovi::update {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpsServer;
using testing::ReleaseSigner;
using testing::ScriptedAnswer;

constexpr std::uint64_t kCap = 1000;
const std::string kInstaller = "/apps/app-1.2.3-linux.tar.gz";

class UpdateCommandsTest : public ::testing::Test {
 protected:
  UpdateCommandsTest()
      : root(std::filesystem::temp_directory_path() /
             ("ruvovi-update-test-" + std::to_string(getpid()))),
        caller(update_command_rows(
            {
                .endpoint = {server.base_url() + "/apps/", server.ca_file()},
                .public_key = signer.public_key(),
                .running_version = "0.2.97",
                .executable = root / "install" / "rovidarari-ruvovi",
                .temp_dir = root / "tmp",
                .max_artefact_bytes = kCap,
                .deadline = 5s,
            },
            [this](App&) { ++quits; })) {}
  ~UpdateCommandsTest() override { std::filesystem::remove_all(root); }

  std::string install(const std::string& url, std::optional<std::string> filename = {}) {
    Json args{{"url", url}};
    if (filename) args["filename"] = *filename;
    return caller.call("install_desktop_update", args);
  }
  std::string base() const { return server.base_url() + "/apps/"; }
  // An artefact and its signature file, of a later version (or another answer for either).
  void publish(const std::string& path, ScriptedAnswer artefact,
               std::optional<ScriptedAnswer> signature = {}) {
    if (!signature) {
      signature = ScriptedAnswer{.body = signer.sign(path.substr(6), "0.2.98", artefact.body)};
    }
    server.answer(path, std::move(artefact));
    server.answer(path + ".sig", std::move(*signature));
  }
  // What the temporary folder holds: nothing once a failed update is cleaned up.
  std::size_t left_in_temp() const {
    if (!std::filesystem::exists(root / "tmp")) return 0;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(root / "tmp"), {}));
  }

  LoopbackHttpsServer server;
  ReleaseSigner signer;
  std::filesystem::path root;
  std::atomic<int> quits{0};
  testing::CommandCaller<> caller;
};

TEST_F(UpdateCommandsTest, RefusesAddressesAndNamesBeforeAnyRequest) {
  const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + port + kInstaller, "URL di aggiornamento non consentito"},
      {"https://localhost:" + port + kInstaller, "URL di aggiornamento non consentito"},
      {"HTTPS://127.0.0.1:" + port + kInstaller, "URL di aggiornamento non consentito"},
      {server.base_url() + "/Apps/app-1.2.3-linux.tar.gz", "URL di aggiornamento non consentito"},
      {server.base_url() + "/apps", "URL di aggiornamento non consentito"},
      {base(), "Installer non supportato"},
      {base() + "sub/app-linux.tar.gz", "Installer non supportato"},
      {base() + "app-1.2.3-setup.exe", "Installer non supportato"},
      {base() + "app-1.2.3-linux.tar.gz?x=1", "Installer non supportato"},
  };
  for (const auto& [url, text] : cases) EXPECT_EQ(install(url), "error: " + text) << url;
  EXPECT_EQ(install(server.base_url() + kInstaller, "app-9-linux.tar.gz"),
            "error: Installer non supportato");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(root / "tmp"));
  EXPECT_EQ(quits, 0);
}

TEST_F(UpdateCommandsTest, FailuresRemoveTheFolderAndStartNothing) {
  const std::string body(kCap, 'a');
  const auto digest = testing::sha256_of(body);
  // A signature file of the release `name` at `version` whose archive is `body`.
  auto signed_as = [&](std::string_view name, std::string_view version) {
    return ScriptedAnswer{.body = signer.sign(name, version, body)};
  };
  auto statement = [&](std::string_view name) {
    return ReleaseSigner::statement(name, "0.2.98", digest);
  };
  auto with_signature_flipped = [&](std::string file) {
    file[file.size() - 2] = file[file.size() - 2] == '0' ? '1' : '0';
    return ScriptedAnswer{.body = file};
  };
  auto replaced = [](std::string file, const std::string& from, const std::string& to) {
    file.replace(file.find(from), from.size(), to);
    return ScriptedAnswer{.body = file};
  };
  std::string altered_body = body;
  altered_body[500] = 'b';
  ReleaseSigner stranger;
  struct Case {
    std::string name;
    ScriptedAnswer artefact;
    std::optional<ScriptedAnswer> signature;
    std::string expected;  // the error text; the address is put before ": status code"
    bool artefact_fetched = true;
  };
  const std::string invalid = "Firma dell'aggiornamento non valida.";
  const std::string missing = "Firma dell'aggiornamento mancante.";
  const std::string not_later = "Versione dell'aggiornamento non successiva a quella in uso.";
  const std::vector<Case> cases = {
      {"redirect",
       {.status = 302, .headers = {"Location: /apps/other-linux.tar.gz"}},
       signed_as("redirect-linux.tar.gz", "0.2.98"),
       "Download aggiornamento non riuscito"},
      {"missing",
       {.status = 404, .body = "no"},
       signed_as("missing-linux.tar.gz", "0.2.98"),
       ": status code 404"},
      {"empty", {}, std::nullopt, "Dimensione installer non valida"},
      {"one-over",
       {.body = body + "a", .chunk_bytes = 100},
       std::nullopt,
       "Dimensione installer non valida"},
      {"no-signature", {.body = body}, ScriptedAnswer{.status = 404}, missing, false},
      {"empty-signature", {.body = body}, ScriptedAnswer{}, missing, false},
      {"redirected-signature",
       {.body = body},
       ScriptedAnswer{.status = 302, .headers = {"Location: /x.sig"}},
       missing,
       false},
      {"huge-signature",
       {.body = body},
       ScriptedAnswer{.body = std::string(update::kLargestSignatureFile + 1, 's')},
       missing,
       false},
      {"raw-signature",
       {.body = body},
       ScriptedAnswer{.body = std::string(64, 's')},
       invalid,
       false},
      {"altered-signature",
       {.body = body},
       with_signature_flipped(signer.sign("altered-signature-linux.tar.gz", "0.2.98", body)),
       invalid,
       false},
      {"stranger-key",
       {.body = body},
       ScriptedAnswer{.body = stranger.sign("stranger-key-linux.tar.gz", "0.2.98", body)},
       invalid,
       false},
      {"other-name",
       {.body = body},
       signed_as("app-0.2.98-linux.tar.gz", "0.2.98"),
       invalid,
       false},
      {"version-raised-after-signing",
       {.body = body},
       replaced(signer.sign("version-raised-after-signing-linux.tar.gz", "0.2.98", body),
                "version 0.2.98", "version 0.2.99"),
       invalid,
       false},
      {"heading-line-break-changed",
       {.body = body},
       replaced(signer.sign("heading-line-break-changed-linux.tar.gz", "0.2.98", body), "\n",
                "\r\n"),
       invalid,
       false},
      {"extra-line",
       {.body = body},
       ScriptedAnswer{.body = signer.signature_file(statement("extra-line-linux.tar.gz")) + "x\n"},
       invalid,
       false},
      {"no-final-break",
       {.body = body},
       ScriptedAnswer{
           .body =
               signer.sign("no-final-break-linux.tar.gz", "0.2.98", body)
                   .substr(0,
                           signer.sign("no-final-break-linux.tar.gz", "0.2.98", body).size() - 1)},
       invalid,
       false},
      {"older", {.body = body}, signed_as("older-linux.tar.gz", "0.2.96"), not_later, false},
      {"same", {.body = body}, signed_as("same-linux.tar.gz", "0.2.97"), not_later, false},
      {"same-padded",
       {.body = body},
       signed_as("same-padded-linux.tar.gz", "0.2.97.0"),
       not_later,
       false},
      {"not-a-version",
       {.body = body},
       signed_as("not-a-version-linux.tar.gz", "0.2.98-beta"),
       not_later,
       false},
      {"altered-artefact",
       {.body = altered_body},
       signed_as("altered-artefact-linux.tar.gz", "0.2.98"),
       invalid},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const std::string path = "/apps/" + one.name + "-linux.tar.gz";
    publish(path, one.artefact, one.signature);
    const std::string url = server.base_url() + path;
    const std::string expected = one.expected.starts_with(":") ? url + one.expected : one.expected;
    EXPECT_EQ(install(url), "error: " + expected);
    EXPECT_EQ(server.count(path), one.artefact_fetched ? 1u : 0u);
    EXPECT_EQ(left_in_temp(), 0u);
  }
  EXPECT_EQ(server.count("/apps/other-linux.tar.gz") + server.count("/x.sig"), 0u);
  EXPECT_EQ(quits, 0);
}

TEST_F(UpdateCommandsTest, ATemporaryFolderThatCannotBeMadeFailsBeforeAnyRequest) {
  std::filesystem::create_directories(root);
  std::ofstream(root / "file") << "x";
  testing::CommandCaller<> blocked(update_command_rows({.endpoint = {base(), server.ca_file()},
                                                        .public_key = signer.public_key(),
                                                        .temp_dir = root / "file" / "tmp"},
                                                       [](App&) {}));
  publish(kInstaller, {.body = "archive"});
  EXPECT_EQ(blocked.call("install_desktop_update", {{"url", server.base_url() + kInstaller}}),
            "error: Not a directory (os error 20)");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCommandsTest, ABuildWithoutAKeyRefusesAtOnce) {
  testing::CommandCaller<> keyless(update_command_rows(
      {.endpoint = {base(), server.ca_file()}, .temp_dir = root / "tmp"}, [](App&) {}));
  publish(kInstaller, {.body = "archive"});
  EXPECT_EQ(keyless.call("install_desktop_update", {{"url", server.base_url() + kInstaller}}),
            "error: Firma dell'aggiornamento non valida.");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(root / "tmp"));
}

TEST_F(UpdateCommandsTest, OneUpdateAtATimeAndAnotherAfterAFailure) {
  publish(kInstaller,
          {.body = std::string(kCap + 1, 'a'), .chunk_bytes = 100, .chunk_delay = 100ms});
  const std::string url = server.base_url() + kInstaller;
  EXPECT_EQ(caller.call("install_desktop_update", Json::object()),
            "error: invalid args `url` for command `install_desktop_update`: command "
            "install_desktop_update missing required key url");
  auto first = caller.start("install_desktop_update", {{"url", url}});
  while (server.count(kInstaller) == 0) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(left_in_temp(), 1u);
  const auto folder = *std::filesystem::directory_iterator(root / "tmp");
  EXPECT_TRUE(folder.path().filename().string().starts_with("rovidarari-update-" +
                                                            std::to_string(getpid()) + "-"));
  EXPECT_EQ(folder.status().permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(install(url), "error: Aggiornamento già in corso");
  EXPECT_EQ(caller.text_of(std::move(first)), "error: Dimensione installer non valida");
  server.answer(kInstaller, {.status = 404});
  EXPECT_EQ(install(url), "error: " + url + ": status code 404");
  EXPECT_EQ(left_in_temp(), 0u);
  EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace ruvovi::update
