#include "desktop/store/persistent_store.hpp"

#include <vector>

#include "platform/private_modes.hpp"

namespace ruvovi {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
constexpr int kBusyTimeoutMs = 5000;

const std::string kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;\n"
    "            CREATE TABLE IF NOT EXISTS local_entries (\n"
    "                key TEXT PRIMARY KEY NOT NULL,\n"
    "                value TEXT NOT NULL\n"
    "            ) STRICT;\n"
    "            CREATE TABLE IF NOT EXISTS storage_revision (id INTEGER PRIMARY KEY CHECK(id = "
    "1), revision "
    "INTEGER NOT NULL) STRICT;\n"
    "            INSERT OR IGNORE INTO storage_revision VALUES (1, 0);";

constexpr std::string_view kSelectAll = "SELECT key, value FROM local_entries";
constexpr std::string_view kSelectOne = "SELECT value FROM local_entries WHERE key = ?1";
constexpr std::string_view kUpsert =
    "INSERT INTO local_entries(key, value) VALUES (?1, ?2)\n"
    "            ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDelete = "DELETE FROM local_entries WHERE key = ?1";
constexpr std::string_view kBumpRevision =
    "UPDATE storage_revision SET revision = revision + 1 WHERE id = 1";
constexpr std::string_view kReadRevision = "SELECT revision FROM storage_revision WHERE id = 1";

Result<std::optional<std::string>> read_entry(SqliteConnection& db, std::string_view key) {
  RUVOVI_TRY(statement, db.prepare_cached(kSelectOne));
  if (auto bound = statement.bind_text(1, key); !bound) return fail(bound.error());
  RUVOVI_TRY(row, statement.step());
  if (!row) return std::optional<std::string>{};
  return map_value(statement.column_text(0),
                   [](std::string v) { return std::optional<std::string>(std::move(v)); });
}

Result<void> set_or_delete_entry(SqliteConnection& db, std::string_view key,
                                 const std::optional<std::string>& value) {
  RUVOVI_TRY(statement, db.prepare_cached(value ? kUpsert : kDelete));
  if (auto bound = statement.bind_text(1, key); !bound) return bound;
  if (value) {
    if (auto bound = statement.bind_text(2, *value); !bound) return bound;
  }
  return statement.run();
}

Result<void> bump_storage_revision(SqliteConnection& db) {
  RUVOVI_TRY(statement, db.prepare_cached(kBumpRevision));
  return statement.run();
}

Result<std::int64_t> read_storage_revision(SqliteConnection& db) {
  RUVOVI_TRY(statement, db.prepare_cached(kReadRevision));
  RUVOVI_TRY(row, statement.step());
  if (!row) return fail("Query returned no rows");
  return statement.column_int64(0);
}

// The member list of a JSON object, to append to directly.
OrderedJson::object_t::Container& members_of(OrderedJson& object) {
  return object.get_ref<OrderedJson::object_t&>();
}

void rollback_if_open(SqliteConnection& db) {
  if (db.in_transaction()) (void)db.execute_batch("ROLLBACK");
}

// Runs `body` in one deferred transaction. Any failure (of the body or of COMMIT)
// rolls back whatever is still open, so a failed write leaves nothing behind.
template <class T, class F>
Result<T> in_transaction(SqliteConnection& db, F&& body) {
  if (auto begun = db.execute_batch("BEGIN DEFERRED"); !begun) return fail(begun.error());
  Result<T> outcome = fail("");
  try {
    outcome = body();
  } catch (...) {
    rollback_if_open(db);
    throw;
  }
  if (!outcome) {
    rollback_if_open(db);
    return outcome;
  }
  if (auto committed = db.execute_batch("COMMIT"); !committed) {
    rollback_if_open(db);
    return fail(committed.error());
  }
  return outcome;
}

}  // namespace

Result<std::shared_ptr<PersistentStore>> PersistentStore::open(const std::filesystem::path& file) {
  // SQLite gives its -wal and -shm files the database file's mode: made 0600 first, the
  // three stay private to this user, and so do those of a store made before.
  make_file_private(file, true);
  for (const char* suffix : {"-wal", "-shm"}) make_file_private(file.string() + suffix, false);
  RUVOVI_TRY(db, SqliteConnection::open(file, kOpenFlags));
  if (auto set = db->set_busy_timeout(kBusyTimeoutMs); !set) return fail(set.error());
  if (auto schema = db->execute_batch(kSchema); !schema) return fail(schema.error());
  return std::make_shared<PersistentStore>(std::move(db));
}

Result<OrderedJson> PersistentStore::load() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> rows;
  {
    RUVOVI_TRY(statement, db_->prepare_cached(kSelectAll));
    for (;;) {
      RUVOVI_TRY(row, statement.step());
      if (!row) break;
      RUVOVI_TRY(key, statement.column_text(0));
      RUVOVI_TRY(value, statement.column_text(1));
      rows.emplace_back(std::move(key), std::move(value));
    }
  }
  OrderedJson entries = OrderedJson::object();
  // Keys are unique (the primary key), so members are appended without the
  // object's own lookup, in the table's order, into room made once.
  auto& members = members_of(entries);
  members.reserve(rows.size());
  for (auto& [key, value] : rows)
    members.emplace_back(std::move(key), OrderedJson(std::move(value)));

  RUVOVI_TRY(revision, read_storage_revision(*db_));
  OrderedJson snapshot = OrderedJson::object();
  auto& fields = members_of(snapshot);
  fields.reserve(2);  // growing would copy the entries: a member's key is const, so it cannot move
  fields.emplace_back("entries", std::move(entries));
  fields.emplace_back("revision", revision);
  return snapshot;
}

Result<std::optional<std::string>> PersistentStore::read(std::string_view key) {
  std::lock_guard lock(mutex_);
  return read_entry(*db_, key);
}

Result<StorageChange> PersistentStore::write(std::string key, std::optional<std::string> value,
                                             const ChangeAnnouncer& announce) {
  return write_checked(std::move(key), std::move(value), nullptr, announce);
}

Result<StorageChange> PersistentStore::compare_write(std::string key,
                                                     std::optional<std::string> expected,
                                                     std::string value,
                                                     const ChangeAnnouncer& announce) {
  auto unchanged = [&expected](SqliteConnection& db, std::string_view key) -> Result<void> {
    RUVOVI_TRY(current, read_entry(db, key));
    if (current != expected) return fail(std::string(kStorageConflictText));
    return {};
  };
  return write_checked(std::move(key), std::move(value), unchanged, announce);
}

Result<StorageChange> PersistentStore::write_checked(std::string key,
                                                     std::optional<std::string> value,
                                                     const Precondition& check,
                                                     const ChangeAnnouncer& announce) {
  std::lock_guard lock(mutex_);
  // The revision is read before COMMIT for both writes, so a missing revision row
  // fails the write without committing it.
  RUVOVI_TRY(revision, in_transaction<std::int64_t>(*db_, [&]() -> Result<std::int64_t> {
               if (check) {
                 if (auto allowed = check(*db_, key); !allowed) return fail(allowed.error());
               }
               if (auto set = set_or_delete_entry(*db_, key, value); !set) return fail(set.error());
               if (auto bumped = bump_storage_revision(*db_); !bumped) return fail(bumped.error());
               return read_storage_revision(*db_);
             }));
  StorageChange change{std::move(key), std::move(value), revision};
  if (announce) announce(change);
  return change;
}

Result<void> open_persistent_store(App& app) {
  RUVOVI_TRY(folder, app.shell.app_data_dir());
  if (auto created = create_private_folder(folder); !created) return created;
  RUVOVI_TRY(store, PersistentStore::open(folder / kStoreFileName));
  app.states.manage<PersistentStore>(std::move(store));
  return {};
}

}  // namespace ruvovi
