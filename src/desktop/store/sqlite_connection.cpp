#include "desktop/store/sqlite_connection.hpp"

#include "core/text.hpp"

namespace ruvovi {

CachedStatement::~CachedStatement() {
  if (!handle_) return;  // moved from
  sqlite3_reset(handle_.get());
  sqlite3_clear_bindings(handle_.get());
  owner_->give_back(std::move(sql_), std::move(handle_));
}

Result<void> CachedStatement::bind_text(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(handle_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(owner_->last_error());
  return {};
}

Result<bool> CachedStatement::step() {
  int rc = sqlite3_step(handle_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(owner_->last_error());
}

Result<void> CachedStatement::run() {
  for (;;) {
    RUVOVI_TRY(row, step());
    if (!row) return {};
  }
}

Result<std::string> CachedStatement::column_text(int column) const {
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_TEXT) {
    return fail("Invalid column type at index " + std::to_string(column) + ", expected text");
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
  std::string text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column)));
  // Texts go out as JSON strings, which must be valid UTF-8.
  if (!is_valid_utf8(text)) return fail("Invalid UTF-8 text at index " + std::to_string(column));
  return text;
}

Result<std::int64_t> CachedStatement::column_int64(int column) const {
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_INTEGER) {
    return fail("Invalid column type at index " + std::to_string(column) + ", expected integer");
  }
  return sqlite3_column_int64(handle_.get(), column);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const std::filesystem::path& file,
                                                                 int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    if ((rc & 0xff) == SQLITE_CANTOPEN) message += ": " + display_path(file);
    return fail(std::move(message));
  }
  return std::make_unique<SqliteConnection>(db);
}

SqliteConnection::~SqliteConnection() {
  cache_.clear();
  sqlite3_close_v2(db_);
}

Result<void> SqliteConnection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return fail(last_error());
  return {};
}

Result<void> SqliteConnection::execute_batch(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(last_error());
  return {};
}

Result<CachedStatement> SqliteConnection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->sql == sql) {
      CachedStatement statement(*this, std::move(it->sql), std::move(it->handle));
      cache_.erase(it);
      return statement;
    }
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &raw, nullptr) != SQLITE_OK) {
    return fail(last_error());
  }
  return CachedStatement(*this, std::string(sql), StatementHandle(raw));
}

void SqliteConnection::give_back(std::string sql, StatementHandle handle) {
  cache_.push_front({std::move(sql), std::move(handle)});
  if (cache_.size() > kStatementCacheCapacity) cache_.pop_back();
}

}  // namespace ruvovi
