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
  auto& members = out.get_ref<OrderedJson::object_t&>();
  members.reserve(3);  // room made once: a member's const key cannot move when the list grows
  members.emplace_back("key", change.key);
  members.emplace_back("value", change.value ? OrderedJson(*change.value) : OrderedJson(nullptr));
  members.emplace_back("revision", change.revision);
  return out;
}

}  // namespace ruvovi
