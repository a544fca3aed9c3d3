// The real binary under a private X server: pages of the test interface run the
// scenarios and report what they saw.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "platform/child_output.hpp"
#include "shell_fixture.hpp"
#include "standin_claude.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(ShellEndToEnd, MainWindowLifecycleFromHiddenStartToQuit) {
  AppProcess app(RUVOVI_E2E_BINARY, environment);
  ASSERT_TRUE(server.wait_for_request("/hold.gif", 20000));
  auto ready = app.report("ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["value"], "ruvovi://localhost/index.html");
  EXPECT_EQ((*ready)["window"], "main");
  // Built (its page reports), but hidden while its first load is still running.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(windows_titled(kMainTitle, true).empty());

  server.release_hold();
  ASSERT_TRUE(eventually([] { return windows_titled(kMainTitle, true).size() == 1; }));
  std::this_thread::sleep_for(2s);  // the first frame is painted a moment after the window maps
  EXPECT_TRUE(save_screenshot("e2e-main-window.png"));

  // Closing hides; the process goes on and still answers.
  request_close(windows_titled(kMainTitle, true).front());
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).empty(); }));
  EXPECT_TRUE(app.running());
  app.run("ping");
  EXPECT_EQ(outcome_of(app, "pong"), "main");

  // A second launch hands over, ends with 0 and brings the main window back.
  EXPECT_EQ(run_program(RUVOVI_E2E_BINARY, {"--ignored", "argument"}, environment), 0);
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).size() == 1; }));

  app.run("quit");
  auto exit = app.wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 0);
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }));
}

TEST_F(ShellEndToEnd, CommandsEventsAndChannelsCrossTheBridge) {
  auto app = start_shown();
  app->run("commands");
  EXPECT_EQ(outcome_of(*app, "sync"), (Json{{"ok", {{"a", 1}, {"text", "è"}}}}));
  EXPECT_EQ(outcome_of(*app, "async"), (Json{{"ok", {1, "x"}}}));
  EXPECT_EQ(outcome_of(*app, "missing"), (Json{{"err", "Command nope not found"}}));
  EXPECT_EQ(outcome_of(*app, "args"), (Json{{"err",
                                             "invalid args `value` for command `e2e_echo`: command "
                                             "e2e_echo missing required key value"}}));
  EXPECT_TRUE(outcome_of(*app, "bytes-args").contains("err"));
  EXPECT_EQ(outcome_of(*app, "bytes-answer"), true);
  EXPECT_EQ(outcome_of(*app, "sizes"), Json::array({true, true, true, true}));
  EXPECT_EQ(outcome_of(*app, "bad-name"), (Json{{"err", "Command %zz not found"}}));
  EXPECT_EQ(outcome_of(*app, "json-large"), true);
  EXPECT_EQ(outcome_of(*app, "bytes-large"), true);
  EXPECT_EQ(outcome_of(*app, "events"),
            Json::parse(R"([["e2e-event","first"],["e2e-event",307200],["e2e-event","third"]])"));
  EXPECT_EQ(outcome_of(*app, "handlers-changed"), Json::parse(R"([["first","first"],
    ["second","first"],["first",307200],["third",307200],["first","third"],["third","third"]])"));
  EXPECT_EQ(outcome_of(*app, "texts"), Json(std::vector<bool>(22, true)));
  EXPECT_EQ(outcome_of(*app, "channel"),
            (Json{{"count", 40}, {"large", 200 * 1024}, {"ordered", true}}));
}

TEST_F(ShellEndToEnd, PageCodeHookedOnEveryPrototypeNeverSeesTheSecret) {
  auto app = start_shown();
  app->run("secret-getters");
  EXPECT_EQ(
      outcome_of(*app, "secret-getters"),
      (Json{{"answered", {{"ok", "main"}}}, {"events", 3}, {"control", true}, {"leaked", 0}}));
}

TEST_F(ShellEndToEnd, CallWindowOpensOnceAndOnlyForItsExactPage) {
  auto app = start_shown();
  app->run("call-window");
  EXPECT_EQ(outcome_of(*app, "call-first"), true);
  auto caller = app->report("call-window-caller");
  ASSERT_TRUE(caller);
  EXPECT_EQ((*caller)["value"], "call-cameras");
  EXPECT_EQ((*caller)["window"], "call-cameras");
  EXPECT_EQ(outcome_of(*app, "call-second"), "refused");
  EXPECT_EQ(outcome_of(*app, "call-closed"), true);
  EXPECT_EQ(outcome_of(*app, "call-again"), true);
  auto refused = outcome_of(*app, "call-refused");
  ASSERT_TRUE(refused.is_object()) << refused;
  for (const auto& [url, was_refused] : refused.items()) EXPECT_EQ(was_refused, true) << url;
  EXPECT_EQ(outcome_of(*app, "windows-after"), Json::array({"desktop-avatar", "main"}));
  EXPECT_FALSE(
      server.wait_for_request("/call-window.html", 0));  // no page of another origin was opened
}

// Every request form a page can make, from every kind of page that is not ours:
// no command runs, nothing is written to standard error and the app still answers.
TEST_F(ShellEndToEnd, NoPageOfAnotherOriginCanRunACommand) {
  const auto errors = home.root() / "stderr.txt";
  AppProcess app(RUVOVI_E2E_BINARY, environment, errors);
  ASSERT_TRUE(app.report("ready"));
  server.release_hold();
  std::this_thread::sleep_for(1s);
  const auto before = read_text(errors);
  app.run("attacks");
  auto attacks = outcome_of(app, "attacks");
  EXPECT_EQ(attacks["openedOtherOrigin"], "refused");
  const auto& frames = attacks["frames"];
  for (const char* name : {"data", "sandboxed", "remote", "blank"}) {
    ASSERT_TRUE(frames.contains(name)) << name << " " << attacks;
    const auto& found = frames[name];
    EXPECT_EQ(found["bridge"], "undefined") << name;
    if (std::string(name) != "blank") {
      EXPECT_EQ(found["parentBridge"], "blocked") << name;
    }
    EXPECT_GE(found["attempts"].size(), 29u) << name;
    for (const auto& [attempt, seen] : found["attempts"].items()) {
      EXPECT_NE(seen, 200) << name << ": " << attempt;
      if (attempt.starts_with("window.open")) {
        EXPECT_EQ(seen, "refused") << name;
      }
      if (attempt.starts_with("script message")) {
        EXPECT_EQ(seen, "answered eforbidden") << name << ": " << attempt;
      }
    }
  }
  // The bridge's own fetch and script messages cannot be wrapped.
  EXPECT_EQ(frames["blank"]["caught"], false);
  EXPECT_EQ(frames["blank"]["caughtMessage"], false);
  EXPECT_EQ(outcome_of(app, "marks"), Json::array());
  EXPECT_EQ(outcome_of(app, "still-answers"), "main");
  EXPECT_FALSE(server.wait_for_request("/opened.html", 0));
  EXPECT_EQ(read_text(errors), before);
  EXPECT_TRUE(app.running());
}

TEST_F(ShellEndToEnd, BadAnswersAndArgumentsAreRejectedAndTheAppGoesOn) {
  auto app = start_shown();
  app->run("guards");
  EXPECT_EQ(outcome_of(*app, "invalid-utf8"), (Json{{"ok", "a\uFFFD\uFFFD b"}}));
  EXPECT_EQ(outcome_of(*app, "invalid-utf8-event"), Json::array({"a\uFFFD\uFFFD b"}));
  EXPECT_TRUE(outcome_of(*app, "deep")["err"].is_string());
  EXPECT_EQ(outcome_of(*app, "deep-sent"),
            (Json{{"err", "the arguments are nested deeper than 512 levels"}}));
  auto surrogate = outcome_of(*app, "lone-surrogate");
  EXPECT_EQ(surrogate["type"], "string") << surrogate;
  EXPECT_EQ(outcome_of(*app, "bytes-kept"), (Json{{"replaced", false}, {"back", {{"ok", 3}}}}));
  EXPECT_EQ(outcome_of(*app, "still-answers"), "main");
  EXPECT_TRUE(app->running());
}

// The main window does not leave our page: not for "about:blank", not for an
// outside link, which neither starts a load nor ends the page's calls.
TEST_F(ShellEndToEnd, NavigationsAwayAreRefusedAndLeaveCallsAndInvokesAlone) {
  auto app = start_shown();
  app->run("navigation");
  auto blank = outcome_of(*app, "blank-refused");
  EXPECT_EQ(blank["href"], "ruvovi://localhost/index.html") << blank;
  EXPECT_EQ(blank["sameDocument"], true) << blank;
  auto outside = outcome_of(*app, "outside-link");
  EXPECT_EQ(outside["href"], "ruvovi://localhost/index.html") << outside;
  EXPECT_EQ(outside["sameDocument"], true) << outside;
  EXPECT_EQ(outside["failures"], Json::array()) << outside;
  EXPECT_GT(outside["answered"].get<int>(), 10) << outside;
  EXPECT_TRUE(outside["peer"].contains("ok")) << outside;
  EXPECT_FALSE(server.wait_for_request("/top.html", 0));

  app->run("navigate-away");
  EXPECT_EQ(outcome_of(*app, "still-here"), "ruvovi://localhost/index.html");
}

TEST_F(ShellEndToEnd, AFrameInsideTheMainPageCannotOpenTheCallWindow) {
  auto app = start_shown();
  app->run("iframe-call-window");
  EXPECT_EQ(outcome_of(*app, "iframe-call-window"),
            (Json{{"said", {{"opened", false}}}, {"windows", {"desktop-avatar", "main"}}}));
}

// Hundreds of idle connections take no thread each and do not keep a real second
// launch out; one with 1 MiB of arguments still shows the main window and ends with 0.
TEST_F(ShellEndToEnd, SecondLaunchesCannotStallOrStopTheFirst) {
  auto app = start_shown();
  const auto threads = [&] {
    return std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(app->pid()) + "/task"),
        std::filesystem::directory_iterator{});
  };
  const auto threads_before = threads();
  const auto socket_path = home.root() / "run" / "com.rovidarari.ruvovi" / "instance.sock";
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 400; ++i) {
    UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, socket_path.c_str(), sizeof where.sun_path - 1);
    if (connect(peer.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
      idle.push_back(std::move(peer));
  }
  EXPECT_GE(idle.size(), 64u);
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(threads(), threads_before + 2);

  request_close(windows_titled(kMainTitle, true).front());
  ASSERT_TRUE(eventually([] { return windows_titled(kMainTitle, true).empty(); }));
  // 1 MiB in all (one argument may hold no more than 128 KiB).
  const std::vector<std::string> long_args(16, std::string(64 * 1024, 'x'));
  EXPECT_EQ(run_program(RUVOVI_E2E_BINARY, long_args, environment), 0);
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).size() == 1; }));
  idle.clear();
  app->run("ping");
  EXPECT_EQ(outcome_of(*app, "pong"), "main");
}

TEST_F(ShellEndToEnd, MenuBarMonitorAndFolderPicker) {
  auto app = start_shown();
  app->run("desktop-parts");
  EXPECT_EQ(outcome_of(*app, "monitor"),
            (Json{{"ok", {{"height", 1080}, {"scale", 1.0}, {"width", 1920}}}}));
  EXPECT_EQ(outcome_of(*app, "menu"), (Json{{"ok", nullptr}}));
  ASSERT_TRUE(app->report("menu-ready"));
  // The menu bar's own accelerator reaches the menu-event handler.
  auto main = windows_titled(kMainTitle, true);
  ASSERT_EQ(main.size(), 1u);
  run_program("/usr/bin/xdotool", {"key", "--window", std::to_string(main.front()), "ctrl+1"},
              environment);
  EXPECT_EQ(outcome_of(*app, "menu-event"), Json::array({"go-dashboard"}));
  // The folder picker comes up; Escape cancels it and the answer is null.
  ASSERT_TRUE(eventually([] { return !windows_titled("Scegli la cartella e2e", true).empty(); }));
  const auto dialog = std::to_string(windows_titled("Scegli la cartella e2e", true).front());
  run_program("/usr/bin/xdotool", {"windowfocus", dialog, "key", "Escape"}, environment);
  EXPECT_EQ(outcome_of(*app, "pick"), (Json{{"ok", nullptr}}));
}

TEST_F(ShellEndToEnd, EngineAnswersThePageAndEndsWithTheApp) {
  auto app = start_shown();
  app->run("engine");
  auto catalog = outcome_of(*app, "catalog");
  ASSERT_TRUE(catalog.contains("ok")) << catalog;
  EXPECT_TRUE(catalog["ok"]["node"]["version"].get<std::string>().starts_with("v")) << catalog;
  std::vector<std::string> providers;
  for (const auto& provider : catalog["ok"]["providers"]) providers.push_back(provider["name"]);
  EXPECT_EQ(providers, (std::vector<std::string>{"Claude Code", "Copilot", "Cursor"}));
  EXPECT_GE(processes_with_token(home.token()), 2);  // the app and its engine

  app->run("quit");
  auto exit = app->wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 0);
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }));
}

TEST_F(ShellEndToEnd, APageMakesARepositoryAndSwitchesToANewBranch) {
  const auto folder = home.root() / "new project";
  std::filesystem::create_directories(folder);
  auto app = start_shown();
  app->run("workspace " + folder.string());
  const Json ensured = outcome_of(*app, "ensure");
  EXPECT_EQ(ensured["ok"]["created"], true) << ensured;
  EXPECT_EQ(ensured["ok"]["root"], folder.string()) << ensured;
  const Json created = outcome_of(*app, "create");
  EXPECT_EQ(created["ok"]["head"], ensured["ok"]["initialCommit"]) << created;
  EXPECT_EQ(outcome_of(*app, "checkout")["ok"]["branch"], "e2e/task");
  const Json snapshot = outcome_of(*app, "snapshot");
  EXPECT_EQ(snapshot["ok"]["branch"], "e2e/task") << snapshot;
  EXPECT_EQ(snapshot["ok"]["commit"], ensured["ok"]["initialCommit"]) << snapshot;
  EXPECT_EQ(snapshot["ok"]["clean"], true) << snapshot;
  EXPECT_EQ(outcome_of(*app, "refused"), (Json{{"err", "Nome di ramo non valido."}}));
  // An isolated task gets its worktree under the home folder; clean-up removes it.
  const Json prepared = outcome_of(*app, "prepare");
  const std::string worktree = prepared["ok"].value("worktreePath", "");
  EXPECT_TRUE(worktree.starts_with((home.root() / ".rovidarari/worktrees/").string())) << prepared;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(worktree) / ".git")) << prepared;
  app->run("workspace-cleanup " + folder.string());
  EXPECT_EQ(outcome_of(*app, "cleanup"),
            (Json{{"ok", {{"removed", true}, {"worktreePath", worktree}}}}));
  EXPECT_FALSE(std::filesystem::exists(worktree));
  app->run("quit");
  EXPECT_TRUE(app->wait_exit(10s));
}

// git's output in `cwd`; the test's own reads take no optional lock, so they write nothing.
std::string git_output(const Environment& environment, const std::filesystem::path& cwd,
                       std::vector<std::string> args) {
  args.insert(args.begin(), {"--no-optional-locks", "-C", cwd.string()});
  std::string output;
  EXPECT_EQ(run_program("/usr/bin/git", args, environment, &output), 0) << args.back();
  return output;
}

// Every entry below `root` (.git included): a file as its size and hash, a link as its target.
Json entries_below(const std::filesystem::path& root) {
  Json entries = Json::object();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto name = std::filesystem::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const auto bytes = read_text(entry.path());
      entries[name] =
          std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      entries[name] = "folder";
    }
  }
  return entries;
}

// A task branch made and committed from the page: merging it with heads that are
// not the branches' refuses and leaves every ref, tree and file as it was.
TEST_F(ShellEndToEnd, APageMergesATaskBranchOnlyAtTheHeadsItExpects) {
  const auto folder = home.root() / "merge project";
  std::filesystem::create_directories(folder);
  auto app = start_shown();
  const auto invoke = [&](const std::string& command, const Json& args) {
    app->run("invoke " + Json{{"command", command}, {"args", args}}.dump());
    return outcome_of(*app, command);
  };
  const auto git = [&](const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    return git_output(environment, cwd, args);
  };
  const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  const auto head_of = [&](const std::string& branch) {
    return first_line(git(folder, {"rev-parse", "--verify", "refs/heads/" + branch}));
  };
  ASSERT_TRUE(
      invoke("git_ensure_repo", {{"cwd", folder.string()}, {"initialize", true}}).contains("ok"));
  const std::string target = first_line(git(folder, {"symbolic-ref", "--short", "HEAD"}));
  const Json prepared = invoke("git_prepare_task_branch", {{"cwd", folder.string()},
                                                           {"branchName", "e2e/merge"},
                                                           {"baseBranch", target},
                                                           {"taskId", "merge 1"},
                                                           {"isolated", true}});
  const std::filesystem::path worktree = prepared["ok"].value("worktreePath", "");
  ASSERT_TRUE(std::filesystem::exists(worktree / ".git")) << prepared;
  std::ofstream(worktree / "feature.txt") << "feature\n";
  const Json finished = invoke("git_finish_task_branch", {{"cwd", worktree.string()},
                                                          {"baseBranch", target},
                                                          {"commitMessage", "Feature"},
                                                          {"isolated", true}});
  ASSERT_EQ(finished["ok"]["committed"], true) << finished;

  const auto source_head = head_of("e2e/merge");
  const auto target_head = head_of(target);
  const auto state = [&] {
    return Json{
        {"refs", git(folder, {"for-each-ref", "--format=%(refname) %(objectname)"})},
        {"head", git(folder, {"symbolic-ref", "HEAD"})},
        {"worktrees", git(folder, {"worktree", "list", "--porcelain"})},
        {"status", git(folder, {"status", "--porcelain=v2", "--untracked-files=all"})},
        {"taskStatus", git(worktree, {"status", "--porcelain=v2", "--untracked-files=all"})},
        {"files", entries_below(folder)},
        {"taskFiles", entries_below(worktree)}};
  };
  const Json before = state();
  const auto moved = [](const std::string& branch, const std::string& expected,
                        const std::string& found) {
    return Json{{"err", "Il ramo " + branch + " è cambiato: atteso " + expected + ", trovato " +
                            found + ". Nulla è stato cambiato."}};
  };
  const Json merge{{"cwd", folder.string()}, {"source", "e2e/merge"}, {"target", target}};
  const std::vector<std::pair<Json, Json>> refusals = {
      {{{"source", target_head}, {"target", target_head}},
       moved("e2e/merge", target_head, source_head)},
      {{{"source", source_head}, {"target", source_head}}, moved(target, source_head, target_head)},
      {{{"source", nullptr}, {"target", std::string(40, '0')}},
       moved(target, std::string(40, '0'), target_head)},
  };
  for (const auto& [heads, refusal] : refusals) {
    Json wrong = merge;
    wrong["expectedHeads"] = heads;
    EXPECT_EQ(invoke("git_merge_branches", wrong), refusal) << heads;
    EXPECT_EQ(state(), before) << heads;
  }

  Json right = merge;
  right["expectedHeads"] = {{"source", source_head}, {"target", target_head}};
  const Json merged = invoke("git_merge_branches", right);
  ASSERT_EQ(merged["ok"]["merged"], true) << merged;
  const std::string commit = merged["ok"]["mergeCommit"];
  EXPECT_EQ(head_of(target), commit);
  EXPECT_EQ(git(folder, {"log", "-1", "--format=%P", commit}),
            target_head + " " + source_head + "\n");
  EXPECT_EQ(read_text(folder / "feature.txt"), "feature\n");
  EXPECT_EQ(git(folder, {"status", "--porcelain", "--untracked-files=all"}), "");
  EXPECT_EQ(head_of("e2e/merge"), source_head);
  app->run("quit");
  EXPECT_TRUE(app->wait_exit(10s));
}

TEST_F(ShellEndToEnd, APageListsTheToolsOfAnMcpServer) {
  auto app = start_shown();
  const Json server{{"id", "fixture"},
                    {"transport", "stdio"},
                    {"command", RUVOVI_ENGINE_NODE},
                    {"args", Json::array({RUVOVI_MCP_FIXTURE})},
                    {"env", Json::object()}};
  app->run("mcp " + Json{{"cwd", home.root().string()}, {"server", server}}.dump());
  const Json listed = outcome_of(*app, "mcp-tools");
  ASSERT_TRUE(listed.contains("ok")) << listed;
  EXPECT_EQ(listed["ok"][0]["serverId"], "fixture") << listed;
  EXPECT_EQ(listed["ok"][0]["ok"], true) << listed;
  EXPECT_EQ(listed["ok"][0]["tools"].size(), 13u) << listed;
  EXPECT_EQ(listed["ok"][0]["tools"][0]["name"], "echo") << listed;
  app->run("quit");
  EXPECT_TRUE(app->wait_exit(10s));
}

TEST_F(ShellEndToEnd, AgentSessionsStreamTheirEventsAndAbortEndsTheirProcesses) {
  place_standin_claude(home.root());
  auto app = start_shown();
  app->run("sessions");
  EXPECT_EQ(outcome_of(*app, "prompt"),
            (Json{{"ok", {{"sessionKey", "e2e-1"}, {"state", "running"}}}}));
  const Json done = outcome_of(*app, "outcome");
  EXPECT_EQ(done["ok"]["state"], "completed") << done;
  EXPECT_EQ(done["ok"]["text"], "done: hello 3") << done;
  EXPECT_EQ(outcome_of(*app, "events"),
            Json({"system", "assistant", "assistant", "assistant", "result", "sessionEnded"}));
  const Json grandchild = outcome_of(*app, "grandchild", 150s);  // the page waits two minutes
  ASSERT_TRUE(grandchild.is_number()) << grandchild;
  const Json aborted = outcome_of(*app, "abort");
  EXPECT_EQ(aborted["ok"]["state"], "aborted") << aborted;
  EXPECT_EQ(outcome_of(*app, "aborted-wait"), aborted);
  std::ifstream stat("/proc/" + std::to_string(grandchild.get<int>()) + "/stat");
  std::string line;
  std::getline(stat, line);
  EXPECT_TRUE(line.empty() || line.find(") Z") != std::string::npos) << line;
  app->run("quit");
  EXPECT_TRUE(app->wait_exit(10s));
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }));
}

TEST_F(ShellEndToEnd, ACharacterPhotoGoesFromThePageToTheStoreAndBack) {
  auto app = start_shown();
  app->run("office-photo");
  const Json prepared = outcome_of(*app, "office-prepared");
  ASSERT_TRUE(prepared.contains("ok")) << prepared;
  EXPECT_EQ(prepared["ok"]["mimeType"], "image/png");
  EXPECT_EQ(prepared["ok"]["bytes"], 69 + 256 * 1024);
  const std::string image_id = prepared["ok"]["imageId"];
  EXPECT_TRUE(
      std::filesystem::exists(home.root() / ".rovidarari/zoz/office/photos" / (image_id + ".png")));
  EXPECT_EQ(outcome_of(*app, "office-read"),
            (Json{{"mimeType", "image/png"}, {"same", true}, {"err", nullptr}}));
  EXPECT_EQ(outcome_of(*app, "office-removed"), (Json{{"ok", {{"removed", true}}}}));
  EXPECT_EQ(outcome_of(*app, "office-gone"), (Json{{"err", "Foto non trovata"}}));
  app->run("quit");
  EXPECT_TRUE(app->wait_exit(10s));
}

TEST_F(ShellEndToEnd, ProductBinaryShowsItsTitledWindowAndHandsOverASecondLaunch) {
  Environment product = home.environment();
  AppProcess app(RUVOVI_PRODUCT_BINARY, product);
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).size() == 1; }, 20s));
  EXPECT_EQ(run_program(RUVOVI_PRODUCT_BINARY, {}, product), 0);
  EXPECT_TRUE(app.running());
}

// The session bus's keyring, unlocked for this test's home, holds the remote token.
TEST_F(ShellEndToEnd, TheClaudeRemoteTokenIsSetFoundAndRemovedInTheKeyring) {
  SpawnOptions unlock;
  unlock.program = "/usr/bin/gnome-keyring-daemon";
  unlock.args = {"--unlock", "--components=secrets"};
  unlock.environment = home.environment();
  unlock.stdin_mode = StdioPipe{};
  unlock.stdout_mode = StdioPipe{};
  auto daemon = spawn_child(unlock);
  ASSERT_TRUE(daemon) << daemon.error();
  const std::string password = "e2e-keyring-password";
  ASSERT_EQ(::write((*daemon)->stdin_pipe.get(), password.data(), password.size()),
            static_cast<ssize_t>(password.size()));
  (*daemon)->stdin_pipe = UniqueFd();
  ASSERT_TRUE(collect_output(**daemon).exit.success());

  auto app = start_shown();
  app->run("remote-token");
  EXPECT_EQ(outcome_of(*app, "token-set"), (Json{{"ok", {{"stored", true}}}}));
  EXPECT_EQ(outcome_of(*app, "token-present"), (Json{{"ok", {{"present", true}}}}));
  EXPECT_EQ(outcome_of(*app, "token-removed"), (Json{{"ok", {{"removed", true}}}}));
  EXPECT_EQ(outcome_of(*app, "token-absent"), (Json{{"ok", {{"present", false}}}}));
  app->run("quit");
  EXPECT_TRUE(app->wait_exit(10s));
}

}  // namespace
}  // namespace ruvovi::testing
