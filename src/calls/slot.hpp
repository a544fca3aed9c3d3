#pragma once
// One send slot as native_peer_slots declares it, and its argument decoder.
#include <optional>
#include <string>

#include "core/decode.hpp"

namespace ruvovi::calls {

struct Slot {
  std::string slot;
  std::string kind;                     // read only without a track id
  std::optional<std::string> track_id;  // none: a placeholder of `kind`
};

}  // namespace ruvovi::calls

namespace ruvovi {

template <>
struct ArgDecoder<calls::Slot> {
  static Result<calls::Slot> decode(const Json& value);
};

}  // namespace ruvovi
