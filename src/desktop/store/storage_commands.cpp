#include "desktop/store/storage_commands.hpp"

#include "desktop/store/persistent_store.hpp"

namespace ruvovi {
namespace {

Result<PersistentStore*> store_of(const Invocation& inv) {
  return inv.app.states.require<PersistentStore>("PersistentStore");
}

// Announces each committed change to every webview, the caller's own included (a
// failed emit is ignored), and keeps the record to answer with the same one.
struct ChangeRecord {
  Shell& shell;
  OrderedJson record;

  ChangeAnnouncer announcer() {
    return [this](const StorageChange& change) {
      record = storage_change_json(change);
      (void)shell.emit_all(kStorageChangedEvent, record.dump());
    };
  }
};

Result<Answer> load(Invocation& inv) {
  RUVOVI_TRY(store, store_of(inv));
  return map_value(store->load(), [](OrderedJson snapshot) { return Answer(std::move(snapshot)); });
}

Result<Answer> read(Invocation& inv) {
  RUVOVI_TRY(key, inv.args.required<std::string>("key"));
  RUVOVI_TRY(store, store_of(inv));
  RUVOVI_TRY(value, store->read(key));
  return Answer(value ? Json(std::move(*value)) : Json(nullptr));
}

Result<Answer> write(Invocation& inv) {
  RUVOVI_TRY(key, inv.args.required<std::string>("key"));
  RUVOVI_TRY(value, inv.args.optional<std::string>("value"));
  RUVOVI_TRY(store, store_of(inv));
  ChangeRecord changed{inv.app.shell, {}};
  auto written = store->write(std::move(key), std::move(value), changed.announcer());
  if (!written) return fail(std::move(written).error());
  return Answer(std::move(changed.record));
}

Result<Answer> compare_write(Invocation& inv) {
  RUVOVI_TRY(key, inv.args.required<std::string>("key"));
  RUVOVI_TRY(expected, inv.args.optional<std::string>("expected"));
  RUVOVI_TRY(value, inv.args.required<std::string>("value"));
  RUVOVI_TRY(store, store_of(inv));
  ChangeRecord changed{inv.app.shell, {}};
  auto written = store->compare_write(std::move(key), std::move(expected), std::move(value),
                                      changed.announcer());
  if (!written) return fail(std::move(written).error());
  return Answer(std::move(changed.record));
}

}  // namespace

CommandTable persistent_storage_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("persistent_storage_load", load));
  rows.push_back(sync_row("persistent_storage_read", read));
  rows.push_back(sync_row("persistent_storage_write", write));
  rows.push_back(sync_row("persistent_storage_compare_write", compare_write));
  return rows;
}

}  // namespace ruvovi
