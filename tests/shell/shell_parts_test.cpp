/*
 * Checks small pieces of the shell one by one: app URLs and ipc paths, invoke messages,
 * accelerators, the payload store, menu titles, runtime folders, launch secrets and the hand-over
 * between two launches. Plain tests work on values alone, while the folder and instance tests run
 * on a fixture that gives each its own directory on disk. In the instance tests a first claim
 * yields a listener, a peer or a second claim connects to its socket, and the accepted connection
 * is read step by step until it yields a launch or an error. Where the second claim hands over, a
 * reader thread has to serve it meanwhile.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "shell/accelerator.hpp"
#include "shell/app_folders.hpp"
#include "shell/app_origin.hpp"
#include "shell/bridge_script.hpp"
#include "shell/bridge_secret.hpp"
#include "shell/default_menu.hpp"
#include "shell/invoke_message.hpp"
#include "shell/payload_store.hpp"
#include "shell/single_instance.hpp"

namespace ruvovi {
namespace {

TEST(AppOrigin, OnlyTheExactSchemeAndHostBelong) {
  // After the host the URL may end or go on with a path, a query or a fragment.
  for (const char* url : {"ruvovi://localhost", "ruvovi://localhost/index.html",
                          "ruvovi://localhost?x", "ruvovi://localhost#y"}) {
    EXPECT_TRUE(is_app_origin_url(url)) << url;
  }
  // A plain prefix test would let the first two through: "localhost.evil" and "localhost:1" both
  // begin with the right host. The rest have another host, another scheme, no slashes, or the
  // origin only further inside the text.
  for (const char* url :
       {"ruvovi://localhost.evil/", "ruvovi://localhost:1/", "ruvovi://other/", "http://localhost/",
        "ruvovi:localhost/", "data:text/html,ruvovi://localhost/", ""}) {
    EXPECT_FALSE(is_app_origin_url(url)) << url;
  }
  // A name gets exactly one slash before it whether or not it brings its own, and a full app URL
  // comes back unchanged.
  EXPECT_EQ(app_url("index.html"), "ruvovi://localhost/index.html");
  EXPECT_EQ(app_url("/call-window.html"), "ruvovi://localhost/call-window.html");
  EXPECT_EQ(app_url("ruvovi://localhost/x"), "ruvovi://localhost/x");
}

TEST(AppOrigin, IpcPathsDecodeToTheExactCommandName) {
  EXPECT_EQ(ipc_command_of("/__ipc/terminal_open"), "terminal_open");
  // The name is percent-decoded: %3A becomes a colon and %7C a bar.
  EXPECT_EQ(ipc_command_of("/__ipc/plugin%3Awindow%7Cshow"), "plugin:window|show");
  EXPECT_EQ(ipc_command_of("/__ipc/a%20"), "a ");
  // An empty name is still a result; refusing is the separate, empty optional checked below.
  EXPECT_EQ(ipc_command_of("/__ipc/"), "");
  // Refused are a path without the slash after the prefix, one outside it, escapes cut short after
  // no digit or one, an escape that is not hexadecimal, and %ff, a byte that can't stand in UTF-8.
  for (const char* path :
       {"/__ipc", "/index.html", "/__ipc/%", "/__ipc/%4", "/__ipc/%zz", "/__ipc/%ff"}) {
    EXPECT_FALSE(ipc_command_of(path)) << path;
  }
}

TEST(InvokeMessage, SplitsOnlyATokenANameAndItsArguments) {
  const std::string token(64, 'a');
  struct Case {
    std::string message;
    // Token, name and arguments in that order; nothing when the message is to be refused.
    std::optional<std::array<std::string, 3>> parts;
  };
  // The token is the first 64 characters, lower-case hexadecimal, and no separator follows it. The
  // name runs to the first line break and stays percent-encoded; all after that break is the
  // arguments. Name and arguments may be empty, but the break must be there.
  const Case cases[] = {
      {token + "e2e_echo\n{\"value\":1}", {{token, "e2e_echo", "{\"value\":1}"}}},
      {token + "plugin%3Awindow%7Cshow\n", {{token, "plugin%3Awindow%7Cshow", ""}}},
      {token + "\n{}", {{token, "", "{}"}}},
      {token + "a\n\n{}\n", {{token, "a", "\n{}\n"}}},  // the arguments keep their breaks
      {token + "e2e_echo", std::nullopt},               // no line break
      {token, std::nullopt},
      {std::string(63, 'a') + "\n{}", std::nullopt},   // too short a token
      {std::string(64, 'A') + "x\n{}", std::nullopt},  // upper case is not its form
      {std::string(63, 'a') + "g" + "x\n{}", std::nullopt},
      {std::string(32, 'a') + std::string(1, '\0') + std::string(31, 'a') + "x\n{}", std::nullopt},
      {"", std::nullopt},
      {"e2e_mark\n{}", std::nullopt},
  };
  for (const auto& [message, parts] : cases) {
    auto split = split_invoke_message(message);
    ASSERT_EQ(split.has_value(), parts.has_value()) << message;
    // Both are empty here, since the assertion above ends the test when only one is.
    if (!split) continue;
    EXPECT_EQ(split->token, (*parts)[0]);
    EXPECT_EQ(split->encoded_name, (*parts)[1]);
    EXPECT_EQ(split->arguments, (*parts)[2]);
  }
  EXPECT_TRUE(is_message_token(token));
  EXPECT_FALSE(is_message_token(token + "a"));
}

TEST(Accelerator, MapsTheMenuSyntaxToGtk) {
  // Modifiers keep the order they were written in, and a single letter becomes lower case.
  // Punctuation takes its GTK key name. In "CmdOrCtrl++" the first plus separates and the second
  // is the key, so splitting at every plus would lose it.
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+N", "<Control>n"},
      {"Alt+CmdOrCtrl+I", "<Alt><Control>i"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+1", "<Control>1"},
      {"Shift+F12", "<Shift>F12"},
      {"CmdOrCtrl+Plus", "<Control>plus"},
      {"Ctrl+Shift+Escape", "<Control><Shift>Escape"},
      {"CmdOrCtrl++", "<Control>plus"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(gtk_accelerator_text(given), expected) << given;
  // An unknown modifier, a missing key, a key of two letters, a function key out of range and an
  // empty text each give no accelerator.
  for (const char* bad : {"Hyper+N", "CmdOrCtrl+", "CmdOrCtrl+NN", "F25", ""}) {
    EXPECT_FALSE(gtk_accelerator_text(bad)) << bad;
  }
}

TEST(PayloadStore, HandsEachPayloadOnceToItsOwnWebview) {
  PayloadStore store;
  auto ticket = store.put("main", "[1]");
  auto other = store.put("main", "[2]");
  EXPECT_NE(ticket, other);
  EXPECT_EQ(ticket.size(), 32u);
  // Asking for another webview's ticket fails without using it up: the rightful take that follows
  // still gets the body.
  EXPECT_FALSE(store.take(ticket, "call-cameras"));
  auto kept = store.take(ticket, "main");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->body, "[1]");
  EXPECT_EQ(kept->type, kJsonType);
  EXPECT_FALSE(store.take(ticket, "main"));
  // The length is given because the body starts with a zero byte, which would end a C string at
  // once.
  auto bytes =
      store.take(store.put("call-cameras", std::string("\0\xff", 2), kBytesType), "call-cameras");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->body, std::string("\0\xff", 2));
  EXPECT_EQ(bytes->type, kBytesType);
  store.put("call-cameras", "[3]");
  // Of the four payloads two have been taken; this drops "[2]", still waiting for main, and leaves
  // "[3]" of the other webview, hence the size of 1.
  store.drop_for("main");
  EXPECT_FALSE(store.take(other, "main"));
  EXPECT_EQ(store.size(), 1u);
}

TEST(DefaultMenu, HasTheShellsFourSubmenus) {
  std::vector<std::string> titles;
  for (const auto& entry : default_menu_model().entries)
    titles.push_back(std::get<Submenu>(entry.value).title);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Window", "Help"}));
}

// Gives each test an empty place of its own, removed afterwards. The process id and the test's
// name are in the path, so tests running at the same time don't meet. The aliases below let
// several suites use it under their own names.
class TempFolder : public ::testing::Test {
 protected:
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("ruvovi-shell-test-" + std::to_string(getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(root); }
  void TearDown() override { std::filesystem::remove_all(root); }
};

using AppFolders = TempFolder;

TEST_F(AppFolders, DataFolderFollowsXdgDataHomeOrTheHomeFolder) {
  Environment absolute({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}});
  EXPECT_EQ(app_data_folder("com.x", absolute), "/data/com.x");
  // A relative XDG_DATA_HOME counts as unset, so the folder comes from HOME instead.
  Environment relative({{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}});
  EXPECT_EQ(app_data_folder("com.x", relative), "/home/u/.local/share/com.x");
}

TEST_F(AppFolders, RuntimeFolderIsCreatedPrivateAndAnOpenOneIsRefused) {
  Environment environment({{"XDG_RUNTIME_DIR", root.string()}});
  auto folder = private_runtime_folder("com.x", environment);
  ASSERT_TRUE(folder) << folder.error();
  struct stat info {};
  ASSERT_EQ(stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The folder now exists with the right mode, and a later launch must accept it as it is.
  EXPECT_TRUE(private_runtime_folder("com.x", environment));

  // Same folder, same owner: only the mode has changed, and that is enough for a refusal.
  chmod(folder->c_str(), 0755);
  EXPECT_FALSE(private_runtime_folder("com.x", environment));
  std::filesystem::create_directory(root / "real");
  std::filesystem::create_directory_symlink(root / "real", root / "linked");
  // The identifier names a link here, and it is refused although it leads to a real directory.
  EXPECT_FALSE(private_runtime_folder("linked", environment));
}

// Without XDG_RUNTIME_DIR the folder is in /tmp, where another user can take its name
// first: whatever stands there in its place, a private folder in the home folder serves,
// the same one at every launch.
TEST_F(AppFolders, WithoutARuntimeFolderWhatOthersLeftInTmpGivesWayToOneInTheHomeFolder) {
  // The name lands in the /tmp that all processes share, so the process id keeps other runs of
  // this test away from it.
  const std::string identifier = "com.ruvovi.test-" + std::to_string(getpid());
  const std::filesystem::path shared = "/tmp/" + identifier + "-" + std::to_string(getuid());
  const auto home = root / "home";
  const auto fallback = home / ".cache" / identifier / "runtime";
  Environment environment({{"HOME", home.string()}});
  // Removing a link this way takes the link and not its target. The home folder goes too, so that
  // each case has to create its fallback anew.
  auto clear = [&] {
    std::filesystem::remove_all(shared);
    std::filesystem::remove_all(home);
  };
  clear();

  auto folder = private_runtime_folder(identifier, environment);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, shared) << "nothing in the way: /tmp";
  clear();

  const std::vector<std::pair<std::string, std::function<void()>>> planted = {
      {"a folder open to others",
       [&] {
         mkdir(shared.c_str(), 0777);
         // The umask cuts down the mode given to mkdir, so it is set again to be open whatever the
         // umask is.
         chmod(shared.c_str(), 0777);
       }},
      {"another user's folder",
       [&] {
         mkdir(shared.c_str(), 0700);
         ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
       }},
      {"a link to a private folder",
       [&] {
         std::filesystem::create_directory(root / "linked");
         // The target itself is private and our own, which leaves the link as the sole reason to
         // turn it down.
         chmod((root / "linked").c_str(), 0700);
         std::filesystem::create_directory_symlink(root / "linked", shared);
       }},
      {"a file", [&] { std::ofstream(shared) << "x"; }},
  };
  for (const auto& [name, plant] : planted) {
    SCOPED_TRACE(name);
    if (name == "another user's folder" && getuid() != 0) continue;  // only root can give it away
    plant();
    // The first launch creates the fallback and the second finds it there, with the obstacle still
    // in /tmp; both must give the same path.
    for (int launch = 0; launch < 2; ++launch) {
      folder = private_runtime_folder(identifier, environment);
      ASSERT_TRUE(folder) << folder.error();
      EXPECT_EQ(*folder, fallback);
      struct stat info {};
      // Unlike stat, lstat doesn't follow a link, so a link in the fallback's place would fail the
      // directory check.
      ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    clear();
  }
}

TEST(BridgeSecret, IsFreshEachLaunchAndMatchesOnlyItself) {
  auto secret = new_bridge_secret();
  auto other = new_bridge_secret();
  ASSERT_TRUE(secret && other);
  EXPECT_EQ(secret->size(), 64u);
  EXPECT_EQ(secret->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*secret, *other);
  EXPECT_TRUE(matches_secret(*secret, secret->c_str()));
  // Differs in the last character alone, so a comparison that stops early would take it for the
  // secret.
  std::string last_differs = *secret;
  last_differs.back() = last_differs.back() == '0' ? '1' : '0';
  for (const std::string& given :
       {*other, last_differs, secret->substr(0, 63), *secret + "0", std::string()}) {
    EXPECT_FALSE(matches_secret(*secret, given.c_str())) << given;
  }
  EXPECT_FALSE(matches_secret(*secret, nullptr));
  // An empty secret matches nothing, not even an empty text, so a secret that was never set can't
  // be met by sending none.
  EXPECT_FALSE(matches_secret("", ""));
}

TEST(BridgeScript, CarriesTheLaunchsSecretsOnceEach) {
  const std::string script = bridge_script("s3cr3t", "t0k3n");
  EXPECT_EQ(script.find('%'), std::string::npos);
  EXPECT_NE(script.find("\"s3cr3t\""), std::string::npos);
  // First and last occurrence share an index, so the text stands there once; the line above has
  // shown that it is there.
  EXPECT_EQ(script.find("s3cr3t"), script.rfind("s3cr3t"));
  EXPECT_EQ(script.find("t0k3n"), script.rfind("t0k3n"));
}

using SingleInstance = TempFolder;

TEST_F(SingleInstance, ASecondClaimHandsItsLaunchToTheFirst) {
  auto first = claim_single_instance(root, {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<InstanceListener>(*first));
  auto& listener = std::get<InstanceListener>(*first);

  std::optional<SecondLaunch> received;
  // Accepts and reads while the claim below hands over. Both loops give up after 200 tries of 10
  // ms, about two seconds, so a failure ends the test instead of hanging it.
  std::thread reader([&] {
    UniqueFd connection;
    for (int i = 0; i < 200 && !connection; ++i) {
      connection = listener.accept_connection();
      if (!connection) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PendingHandOver pending(std::move(connection));
    for (int i = 0; i < 200; ++i) {
      // An empty step means the message isn't complete yet. A filled one ends the reading, with
      // either a launch or an error inside.
      if (auto step = pending.read_waiting()) {
        if (*step) received = std::move(**step);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto second = claim_single_instance(root, {{"--open", "caf\xc3\xa9"}, "/work"});
  // Joined before any assertion can leave the test, since destroying a running thread object ends
  // the process. It also makes the reader's result ready to be read here.
  reader.join();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, (std::vector<std::string>{"--open", "caf\xc3\xa9"}));
  EXPECT_EQ(received->cwd, "/work");
}

TEST_F(SingleInstance, AStaleSocketDoesNotStopANewFirstInstance) {
  {
    auto gone = claim_single_instance(root, {});
    ASSERT_TRUE(gone);
  }
  // The first listener is gone but its socket file stays, so a new claim must tell a dead socket
  // from a live one.
  EXPECT_TRUE(std::filesystem::exists(root / "instance.sock"));
  auto again = claim_single_instance(root, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(std::holds_alternative<InstanceListener>(*again));
}

// A peer that sends too much or something malformed is refused; one that sends
// nothing keeps its connection waiting (the main loop's time limit ends it).
TEST_F(SingleInstance, AHandOverIsReadAsItArrivesAndBadOnesAreRefused) {
  auto first = claim_single_instance(root, {});
  ASSERT_TRUE(first);
  auto& listener = std::get<InstanceListener>(*first);
  const auto address = (root / "instance.sock").string();
  struct Case {
    std::string sent;
    // Whether the peer ends its sending, which is how the reader learns that the message is
    // complete.
    bool closes;
    std::optional<bool> accepted;  // nothing: still waiting
  };
  const std::vector<Case> cases{
      {R"({"args":["a"],"cwd":"/"})", true, true},
      {R"({"args":[1],"cwd":"/"})", true, false},
      {std::string(100000, '['), false, false},  // too large: refused before the end
      {std::string(600, '[') + std::string(600, ']'), true, false},
      {"", false, std::nullopt},
  };
  for (const auto& [sent, closes, accepted] : cases) {
    UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left out of the copy, so the path stays terminated.
    std::strncpy(where.sun_path, address.c_str(), sizeof where.sun_path - 1);
    ASSERT_EQ(connect(peer.get(), reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    (void)!send(peer.get(), sent.data(), sent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closes the sending side only; the peer itself stays open until the end of the round.
    if (closes) shutdown(peer.get(), SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PendingHandOver pending(listener.accept_connection());
    auto step = pending.read_waiting();
    // Compares whether there is an outcome at all; the check below then tells an accepted launch
    // from a refused one.
    ASSERT_EQ(step.has_value(), accepted.has_value()) << sent.substr(0, 30);
    if (accepted) {
      EXPECT_EQ(step->has_value(), *accepted) << sent.substr(0, 30);
    }
  }
}

TEST_F(SingleInstance, ALaunchWithTooLongArgumentsHandsOverWithoutThem) {
  auto first = claim_single_instance(root, {});
  ASSERT_TRUE(first);
  auto& listener = std::get<InstanceListener>(*first);
  // Three states: unset while nothing has been read to its end, then a launch or an error.
  std::optional<Result<SecondLaunch>> received;
  std::thread reader([&] {
    // Goes on to a further connection if one yields no outcome within 200 tries of 5 ms, about a
    // second.
    for (int i = 0; i < 200 && !received; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      UniqueFd connection = listener.accept_connection();
      if (!connection) continue;
      PendingHandOver pending(std::move(connection));
      for (int j = 0; j < 200 && !received; ++j) {
        received = pending.read_waiting();
        if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  // One argument of 1 MiB is too much to hand over. The arguments are then dropped together, the
  // short "b" included, while the working folder still arrives.
  auto second = claim_single_instance(root, {{std::string(1 << 20, 'x'), "b"}, "/work"});
  reader.join();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  ASSERT_TRUE(received && *received);
  EXPECT_TRUE((*received)->args.empty());
  EXPECT_EQ((*received)->cwd, "/work");
}

}  // namespace
}  // namespace ruvovi
