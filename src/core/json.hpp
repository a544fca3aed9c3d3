#pragma once
// The JSON the system speaks: objects keep their keys sorted by their bytes.
// Records whose member order is fixed use OrderedJson instead.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace ruvovi {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A double that prints as the float's shortest decimal form (0.1f prints as 0.1,
// never as the widened 0.10000000149011612).
double json_float(float value);

}  // namespace ruvovi
