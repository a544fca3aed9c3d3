#include "desktop/store/storage_commands.hpp"

#include "desktop/store/persistent_store.hpp"

namespace ruvovi {
namespace {

Result<PersistentStore*> store_of(const Invocation& inv) {
  if (auto* store = inv.app.states.get<PersistentStore>()) return store;
  return fail("state not managed: PersistentStore");
}

// Every webview hears of the change, the caller's own included; a failed emit is ignored.
ChangeAnnouncer announcer(Shell& shell) {
  return [&shell](const StorageChange& change) {
    (void)shell.emit_all(kStorageChangedEvent, storage_change_json(change).dump());
  };
}

Result<Answer> load(Invocation& inv) {
  RUVOVI_TRY(store, store_of(inv));
  return map_value(store->load(), [](Json snapshot) { return Answer(std::move(snapshot)); });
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
  RUVOVI_TRY(change, store->write(std::move(key), std::move(value), announcer(inv.app.shell)));
  return Answer(storage_change_json(change));
}

Result<Answer> compare_write(Invocation& inv) {
  RUVOVI_TRY(key, inv.args.required<std::string>("key"));
  RUVOVI_TRY(expected, inv.args.optional<std::string>("expected"));
  RUVOVI_TRY(value, inv.args.required<std::string>("value"));
  RUVOVI_TRY(store, store_of(inv));
  RUVOVI_TRY(change, store->compare_write(std::move(key), std::move(expected), std::move(value),
                                          announcer(inv.app.shell)));
  return Answer(storage_change_json(change));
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
