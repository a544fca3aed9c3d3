#pragma once
// A thin owner of one SQLite connection: opening, batches and a small cache of
// prepared statements. Failures are SQLite's own messages.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class SqliteConnection;

// A prepared statement on loan from the connection's cache; reset and handed back
// when the use ends.
class CachedStatement {
 public:
  CachedStatement(SqliteConnection& owner, std::string sql, StatementHandle handle)
      : owner_(&owner), sql_(std::move(sql)), handle_(std::move(handle)) {}
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

  Result<void> bind_text(int index, std::string_view text);
  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, for statements that give no rows.
  Result<void> run();
  Result<std::string> column_text(int column) const;
  Result<std::int64_t> column_int64(int column) const;

 private:
  SqliteConnection* owner_;
  std::string sql_;
  StatementHandle handle_;
};

class SqliteConnection {
 public:
  static constexpr std::size_t kStatementCacheCapacity = 16;

  static Result<std::unique_ptr<SqliteConnection>> open(const std::filesystem::path& file,
                                                        int flags);
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  Result<void> set_busy_timeout(int milliseconds);
  // Runs one or more statements given as one text.
  Result<void> execute_batch(const std::string& sql);
  Result<CachedStatement> prepare_cached(std::string_view sql);
  // Whether a transaction is open (autocommit is off).
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  std::string last_error() const { return sqlite3_errmsg(db_); }

 private:
  friend class CachedStatement;
  struct CacheEntry {
    std::string sql;
    StatementHandle handle;
  };
  void give_back(std::string sql, StatementHandle handle);

  sqlite3* db_;
  std::list<CacheEntry> cache_;  // most recently used first
};

}  // namespace ruvovi
