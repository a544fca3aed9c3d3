#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi {

struct AssetBody {
  std::string bytes;
  std::string mime_type;
};

// Answers a request path of the application's origin with its file, nothing for
// an unknown path (404), or an error (500). The program passes its embedded table.
using AssetSource = std::function<Result<std::optional<AssetBody>>(std::string_view path)>;

}  // namespace ruvovi
