#pragma once
#include <optional>
#include <string>

#include "core/shell.hpp"
#include "shell/asset_source.hpp"

namespace ruvovi {

struct ShellOptions {
  std::string identifier;  // names the data and runtime folders and the program class
  std::string product_name;
  std::string version;
  AssetSource assets;
  std::optional<RgbaImage> icon;  // every window's icon
};

}  // namespace ruvovi
