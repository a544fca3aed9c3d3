#pragma once
// The persistent key-value store every window shares: one SQLite connection behind
// one mutex, a global revision counting the writes, and a change announced after
// each commit.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "desktop/store/sqlite_connection.hpp"
#include "desktop/store/storage_change.hpp"

namespace ruvovi {

inline constexpr std::string_view kStoreFileName = "rovidarari.sqlite";
inline constexpr std::string_view kStorageConflictText =
    "Il dato è stato aggiornato da un'altra finestra. Riapri la vista prima di salvarlo.";

// Runs after a write commits, while the store is still locked, so changes leave in
// commit order.
using ChangeAnnouncer = std::function<void(const StorageChange&)>;

class PersistentStore {
 public:
  // Opens (creating when absent) the database file and applies settings and schema.
  static Result<std::shared_ptr<PersistentStore>> open(const std::filesystem::path& file);

  explicit PersistentStore(std::unique_ptr<SqliteConnection> connection)
      : db_(std::move(connection)) {}

  // {"entries": {key: value...}, "revision": n}
  Result<Json> load();
  Result<std::optional<std::string>> read(std::string_view key);
  // A value of nothing deletes the key.
  Result<StorageChange> write(std::string key, std::optional<std::string> value,
                              const ChangeAnnouncer& announce);
  // Writes only while the key still holds `expected` (nothing: the key must be absent).
  Result<StorageChange> compare_write(std::string key, std::optional<std::string> expected,
                                      std::string value, const ChangeAnnouncer& announce);

  // Runs `use` with the connection under the store's lock.
  template <class F>
  auto with_connection(F&& use) {
    std::lock_guard lock(mutex_);
    return use(*db_);
  }

 private:
  using Precondition = std::function<Result<void>(SqliteConnection&, std::string_view key)>;
  Result<StorageChange> write_checked(std::string key, std::optional<std::string> value,
                                      const Precondition& check, const ChangeAnnouncer& announce);

  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> db_;
};

// The first set-up step: opens the store in the application-data folder and
// registers it as managed state.
Result<void> open_persistent_store(App& app);

}  // namespace ruvovi
