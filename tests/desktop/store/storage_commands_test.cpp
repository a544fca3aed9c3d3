// The four store commands through the dispatcher, against a real database file.
#include "desktop/store/storage_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "core/dispatcher.hpp"
#include "desktop/store/first_value.hpp"
#include "desktop/store/persistent_store.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

class StorageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.data_dir = folder / "data" / "com.rovidarari.ruvovi";
    ASSERT_TRUE(open_persistent_store(app).has_value());
  }

  // The answer as JSON text, or the rejection text prefixed with "error: ".
  std::string call(const std::string& name, Json args = Json::object()) {
    std::optional<Result<Answer>> settled;
    Request request{name, std::move(args), "main",
                    Responder([&](Result<Answer> r) { settled = std::move(r); })};
    EXPECT_TRUE(dispatcher.dispatch(request));
    if (!settled) return "unsettled";
    if (!*settled) return "error: " + settled->error();
    return answer_json_text(**settled);
  }

  std::int64_t revision() {
    return Json::parse(call("persistent_storage_load"))["revision"].get<std::int64_t>();
  }

  std::size_t change_events() { return shell.events_named("persistent-storage-changed").size(); }

  PersistentStore& store() { return *states.get<PersistentStore>(); }

  testing::TempFolder folder;
  testing::FakeShell shell;
  Runtime runtime{1, 2};
  States states;
  App app{shell, runtime, states};
  Dispatcher dispatcher{app, persistent_storage_command_rows()};
};

TEST_F(StorageCommandsTest, FreshStoreIsEmptyAtRevisionZeroAndTheFirstWriteIsRevisionOne) {
  EXPECT_TRUE(std::filesystem::is_regular_file(shell.data_dir / "rovidarari.sqlite"));
  EXPECT_EQ(call("persistent_storage_load"), R"({"entries":{},"revision":0})");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "theme"}, {"value", "dark"}}),
            R"({"key":"theme","value":"dark","revision":1})");
  EXPECT_EQ(call("persistent_storage_load"), R"({"entries":{"theme":"dark"},"revision":1})");
}

TEST_F(StorageCommandsTest, ConnectionRunsInWalWithFullSyncOnStrictTables) {
  EXPECT_EQ(testing::first_value(store(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(testing::first_value(store(), "PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(
      testing::first_value(store(),
                           "SELECT count(*) FROM pragma_table_list WHERE strict = 1 AND name IN "
                           "('local_entries', 'storage_revision')"),
      "2");
}

TEST_F(StorageCommandsTest, ReopeningChangesNothing) {
  call("persistent_storage_write", {{"key", "a"}, {"value", "1"}});
  call("persistent_storage_write", {{"key", "b"}, {"value", ""}});
  call("persistent_storage_write", {{"key", "a"}, {"value", "2"}});
  const std::string before = call("persistent_storage_load");

  testing::FakeShell other_shell;
  other_shell.data_dir = shell.data_dir;
  States other_states;
  App other{other_shell, runtime, other_states};
  ASSERT_TRUE(open_persistent_store(other).has_value());
  auto reopened = other_states.get<PersistentStore>()->load();
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->dump(), before);
  EXPECT_EQ(before, R"({"entries":{"a":"2","b":""},"revision":3})");
}

TEST_F(StorageCommandsTest, ReadTellsAnAbsentKeyFromAnEmptyValue) {
  call("persistent_storage_write", {{"key", ""}, {"value", ""}});
  call("persistent_storage_write", {{"key", "k"}, {"value", "é\n\"x\""}});
  EXPECT_EQ(call("persistent_storage_read", {{"key", "missing"}}), "null");
  EXPECT_EQ(call("persistent_storage_read", {{"key", ""}}), R"("")");
  EXPECT_EQ(call("persistent_storage_read", {{"key", "k"}}), R"("é\n\"x\"")");
}

TEST_F(StorageCommandsTest, WriteWithoutValueDeletesAndStillCounts) {
  call("persistent_storage_write", {{"key", "k"}, {"value", "v"}});
  EXPECT_EQ(call("persistent_storage_write", {{"key", "k"}, {"value", nullptr}}),
            R"({"key":"k","value":null,"revision":2})");
  EXPECT_EQ(call("persistent_storage_read", {{"key", "k"}}), "null");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "never-there"}}),
            R"({"key":"never-there","value":null,"revision":3})");
  EXPECT_EQ(change_events(), 3u);
}

TEST_F(StorageCommandsTest, RewritingTheSameValueBumpsAndAnnouncesEachTime) {
  call("persistent_storage_write", {{"key", "k"}, {"value", "v"}});
  call("persistent_storage_write", {{"key", "k"}, {"value", "v"}});
  EXPECT_EQ(revision(), 2);
  EXPECT_EQ(change_events(), 2u);
}

TEST_F(StorageCommandsTest, EveryChangeEventGoesToAllWebviewsWithTheAnswerAsPayload) {
  const std::string written = call("persistent_storage_write", {{"key", "k"}, {"value", "v"}});
  const std::string compared =
      call("persistent_storage_compare_write", {{"key", "k"}, {"expected", "v"}, {"value", "w"}});
  auto events = shell.events_named("persistent-storage-changed");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "*");
  EXPECT_EQ(events[0].payload_json, written);
  EXPECT_EQ(events[1].target, "*");
  EXPECT_EQ(events[1].payload_json, compared);
  EXPECT_EQ(compared, R"({"key":"k","value":"w","revision":2})");
}

struct CompareCase {
  const char* name;
  std::optional<std::string> stored;  // nothing: the key is absent
  Json expected;                      // a JSON value, or discarded for "no member"
  bool writes;
};

TEST_F(StorageCommandsTest, CompareWriteGoesAheadOnlyOnAnExactMatch) {
  const Json absent(Json::value_t::discarded);
  const std::string conflict = "error: " + std::string(kStorageConflictText);
  const CompareCase cases[] = {
      {"absent, expected absent", std::nullopt, absent, true},
      {"absent, expected null", std::nullopt, nullptr, true},
      {"absent, expected empty", std::nullopt, "", false},
      {"empty, expected null", "", nullptr, false},
      {"empty, expected empty", "", "", true},
      {"equal", "same", "same", true},
      {"different", "one", "two", false},
      {"letter case", "value", "Value", false},
      {"normalisation", "\xC3\xA9", "e\xCC\x81", false},
      {"trailing space", "v", "v ", false},
      {"present, expected null", "v", nullptr, false},
      {"present, expected absent", "v", absent, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "key-" + std::to_string(n++);
    if (c.stored) call("persistent_storage_write", {{"key", key}, {"value", *c.stored}});
    const std::int64_t before = revision();
    const std::size_t events_before = change_events();

    Json args{{"key", key}, {"value", "new"}};
    if (!c.expected.is_discarded()) args["expected"] = c.expected;
    const std::string answer = call("persistent_storage_compare_write", args);

    const Json stored_now = Json::parse(call("persistent_storage_read", {{"key", key}}));
    if (c.writes) {
      EXPECT_EQ(answer, R"({"key":")" + key + R"(","value":"new","revision":)" +
                            std::to_string(before + 1) + "}");
      EXPECT_EQ(stored_now, "new");
      EXPECT_EQ(revision(), before + 1);
      EXPECT_EQ(change_events(), events_before + 1);
    } else {
      EXPECT_EQ(answer, conflict);
      EXPECT_EQ(stored_now, c.stored ? Json(*c.stored) : Json(nullptr));
      EXPECT_EQ(revision(), before);
      EXPECT_EQ(change_events(), events_before);
    }
  }
}

TEST_F(StorageCommandsTest, BadArgumentsAreRefusedBeforeTheStoreIsTouched) {
  EXPECT_EQ(call("persistent_storage_write", {{"value", "v"}}),
            "error: invalid args `key` for command `persistent_storage_write`: command "
            "persistent_storage_write missing required key key");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "k"}, {"value", 5}}),
            "error: invalid args `value` for command `persistent_storage_write`: invalid type: "
            "integer `5`, "
            "expected a string");
  EXPECT_EQ(call("persistent_storage_compare_write", {{"key", "k"}, {"expected", nullptr}}),
            "error: invalid args `value` for command `persistent_storage_compare_write`: command "
            "persistent_storage_compare_write missing required key value");
  EXPECT_EQ(revision(), 0);
  EXPECT_EQ(change_events(), 0u);
}

// Changes the database behind the store's back, as another program could.
void tamper(PersistentStore& store, const std::string& sql) {
  auto done = store.with_connection([&](SqliteConnection& db) { return db.execute_batch(sql); });
  ASSERT_TRUE(done.has_value()) << done.error();
}

TEST_F(StorageCommandsTest, AMissingRevisionRowFailsEveryWriteWithoutCommittingIt) {
  call("persistent_storage_write", {{"key", "k"}, {"value", "v"}});
  tamper(store(), "DELETE FROM storage_revision");

  EXPECT_EQ(call("persistent_storage_load"), "error: Query returned no rows");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "k"}, {"value", "w"}}),
            "error: Query returned no rows");
  EXPECT_EQ(
      call("persistent_storage_compare_write", {{"key", "k"}, {"expected", "v"}, {"value", "w"}}),
      "error: Query returned no rows");
  EXPECT_EQ(call("persistent_storage_read", {{"key", "k"}}), R"("v")");
  EXPECT_EQ(change_events(), 1u);

  tamper(store(), "INSERT INTO storage_revision VALUES (1, 7)");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "k"}, {"value", "w"}}),
            R"({"key":"k","value":"w","revision":8})");
}

TEST_F(StorageCommandsTest, AFailingStatementRollsTheWholeWriteBack) {
  tamper(store(),
         "CREATE TRIGGER refuse BEFORE UPDATE ON storage_revision BEGIN SELECT RAISE(ABORT, "
         "'refused'); END");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "k"}, {"value", "v"}}), "error: refused");
  EXPECT_EQ(call("persistent_storage_compare_write", {{"key", "k"}, {"value", "v"}}),
            "error: refused");
  EXPECT_EQ(call("persistent_storage_read", {{"key", "k"}}), "null");
  EXPECT_EQ(change_events(), 0u);

  // Nothing was left open: the next write runs in a transaction of its own.
  tamper(store(), "DROP TRIGGER refuse");
  EXPECT_EQ(call("persistent_storage_write", {{"key", "k"}, {"value", "v"}}),
            R"({"key":"k","value":"v","revision":1})");
}

TEST_F(StorageCommandsTest, CommandsBeforeTheStoreIsOpenAreRefused) {
  States empty;
  App closed{shell, runtime, empty};
  Dispatcher bare{closed, persistent_storage_command_rows()};
  const std::pair<const char*, Json> commands[] = {
      {"persistent_storage_load", Json::object()},
      {"persistent_storage_read", {{"key", "k"}}},
      {"persistent_storage_write", {{"key", "k"}, {"value", "v"}}},
      {"persistent_storage_compare_write", {{"key", "k"}, {"expected", nullptr}, {"value", "v"}}},
  };
  for (const auto& [name, args] : commands) {
    std::optional<Result<Answer>> settled;
    Request request{name, args, "main",
                    Responder([&](Result<Answer> r) { settled = std::move(r); })};
    ASSERT_TRUE(bare.dispatch(request)) << name;
    ASSERT_TRUE(settled && !*settled) << name;
    EXPECT_EQ(settled->error(), "state not managed: PersistentStore") << name;
  }
  EXPECT_TRUE(shell.events_named("persistent-storage-changed").empty())
      << "nothing was written, so nothing was announced";
}

TEST(OpenPersistentStoreTest, ReportsTheFailingStep) {
  testing::TempFolder folder;
  testing::FakeShell shell;
  Runtime runtime{1, 1};
  States states;
  App app{shell, runtime, states};

  std::ofstream(folder / "file") << "x";
  shell.data_dir = folder / "file" / "app";
  EXPECT_EQ(open_persistent_store(app).error(), "Not a directory (os error 20)");

  shell.data_dir = folder / "app";
  std::filesystem::create_directories(shell.data_dir / "rovidarari.sqlite");
  EXPECT_EQ(open_persistent_store(app).error(),
            "unable to open database file: " + (shell.data_dir / "rovidarari.sqlite").string());
  EXPECT_EQ(states.get<PersistentStore>(), nullptr);
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Another user may read nothing of the store: not of a fresh one, nor of one that an
// earlier version left readable (still open in another window of it).
TEST(OpenPersistentStoreTest, KeepsTheFolderAndEveryDatabaseFileToThisUser) {
  for (bool made_before : {false, true}) {
    SCOPED_TRACE(made_before ? "a store made before" : "a fresh store");
    testing::TempFolder folder;
    testing::FakeShell shell;
    Runtime runtime{1, 1};
    States states;
    App app{shell, runtime, states};
    shell.data_dir = folder / "data" / "com.rovidarari.ruvovi";
    const std::string file = (shell.data_dir / kStoreFileName).string();
    std::shared_ptr<PersistentStore> earlier;
    if (made_before) {
      std::filesystem::create_directories(shell.data_dir);
      auto opened = PersistentStore::open(file);
      ASSERT_TRUE(opened) << opened.error();
      earlier = *opened;
      ASSERT_TRUE(earlier->write("earlier", "value", nullptr));
      ASSERT_EQ(chmod(shell.data_dir.c_str(), 0755), 0);
      for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_EQ(chmod((file + suffix).c_str(), 0644), 0);
    }
    ASSERT_TRUE(open_persistent_store(app));
    ASSERT_TRUE(states.get<PersistentStore>()->write("session", "token", nullptr));
    EXPECT_EQ(mode_of(shell.data_dir), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(mode_of(file + suffix), 0600u) << suffix;
  }
}

}  // namespace
}  // namespace ruvovi
