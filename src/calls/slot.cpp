/*
 * Decodes a Slot argument field by field, stopping at the first error.
 */
#include "calls/slot.hpp"

namespace ruvovi {

Result<calls::Slot> ArgDecoder<calls::Slot>::decode(const Json& value) {
  auto record = RecordReader::open(value, "Slot", 3);
  if (!record) return fail(std::move(record.error()));
  auto slot = record->required<std::string>(0, "slot");
  if (!slot) return fail(std::move(slot.error()));
  auto kind = record->required<std::string>(1, "kind");
  if (!kind) return fail(std::move(kind.error()));
  // An absent trackId is no error and later selects a placeholder track; kind is required above in
  // either case.
  auto track_id = record->optional<std::string>(2, "trackId");
  if (!track_id) return fail(std::move(track_id.error()));
  return calls::Slot{std::move(*slot), std::move(*kind), std::move(*track_id)};
}

}  // namespace ruvovi
