#pragma once
#include <string>

#include "shell/asset_source.hpp"

namespace ruvovi {

struct ShellOptions {
  std::string identifier;  // names the data and runtime folders and the program class
  std::string product_name;
  std::string version;
  AssetSource assets;
};

}  // namespace ruvovi
