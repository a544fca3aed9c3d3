#pragma once
// The first column of the first row of a query on the store's own connection, as
// text (integers in decimal).
#include <string>

#include "desktop/store/persistent_store.hpp"

namespace ruvovi::testing {

inline std::string first_value(PersistentStore& store, std::string_view sql) {
  auto value = store.with_connection([&](SqliteConnection& db) -> Result<std::string> {
    RUVOVI_TRY(statement, db.prepare_cached(sql));
    RUVOVI_TRY(has_row, statement.step());
    if (!has_row) return fail("no row");
    if (auto text = statement.column_text(0)) return text;
    return map_value(statement.column_int64(0), [](std::int64_t n) { return std::to_string(n); });
  });
  return value ? *value : "error: " + value.error();
}

}  // namespace ruvovi::testing
