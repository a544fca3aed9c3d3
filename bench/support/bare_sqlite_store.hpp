#pragma once
// The store's write straight on SQLite with the store's settings (WAL, full sync, STRICT
// tables): begin, upsert, revision bump, commit. The baseline of the store's benchmarks.
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace ruvovi::bench {

class BareSqliteStore {
 public:
  explicit BareSqliteStore(const std::filesystem::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(
        db_,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE t (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) STRICT;"
        "CREATE TABLE r (id INTEGER PRIMARY KEY CHECK(id = 1), revision INTEGER NOT NULL) STRICT;"
        "INSERT INTO r VALUES (1, 0);",
        nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "INSERT INTO t(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET "
                       "value = excluded.value",
                       -1, &upsert_, nullptr);
    sqlite3_prepare_v2(db_, "UPDATE r SET revision = revision + 1 WHERE id = 1", -1, &bump_,
                       nullptr);
  }
  ~BareSqliteStore() {
    sqlite3_finalize(upsert_);
    sqlite3_finalize(bump_);
    sqlite3_close(db_);
  }
  BareSqliteStore(const BareSqliteStore&) = delete;
  BareSqliteStore& operator=(const BareSqliteStore&) = delete;

  // One committed write; SQLite's text when it failed, else nullptr.
  const char* write(const std::string& key, const std::string& value) {
    sqlite3_exec(db_, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    sqlite3_bind_text(upsert_, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(upsert_, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(upsert_);
    sqlite3_reset(upsert_);
    sqlite3_step(bump_);
    sqlite3_reset(bump_);
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(db_);
    return nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* bump_ = nullptr;
};

}  // namespace ruvovi::bench
