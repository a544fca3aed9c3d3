#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace ruvovi {

// What a committed write changed: the result of both write commands and the
// payload of "persistent-storage-changed". A value of nothing means deleted.
struct StorageChange {
  std::string key;
  std::optional<std::string> value;
  std::int64_t revision = 0;
};

// Members in the record's fixed order: key, value, revision.
inline OrderedJson storage_change_json(const StorageChange& change) {
  OrderedJson out = OrderedJson::object();
  out["key"] = change.key;
  out["value"] = change.value ? OrderedJson(*change.value) : OrderedJson(nullptr);
  out["revision"] = change.revision;
  return out;
}

}  // namespace ruvovi
