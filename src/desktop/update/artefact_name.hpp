#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ruvovi::update {

inline constexpr std::string_view kArtefactSuffix = "-linux.tar.gz";

// Whether `name`, the part of an update address after the release base, may be a
// release artefact's file name: no separator, URL syntax, white space or control
// character, the artefact suffix at its end, and equal to `filename` when one is given.
bool is_acceptable_artefact_name(std::string_view name, const std::optional<std::string>& filename);

}  // namespace ruvovi::update
