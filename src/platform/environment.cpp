#include "platform/environment.hpp"

#include <unistd.h>

extern char** environ;

namespace ruvovi {

const Environment& Environment::process() {
  static const Environment snapshot = [] {
    Map map;
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string text(*entry);
      auto equals = text.find('=');
      if (equals == std::string::npos || equals == 0) continue;
      map.try_emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return Environment(std::move(map));
  }();
  return snapshot;
}

std::optional<std::string> Environment::get(const std::string& name) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

Environment Environment::with(const std::string& name, std::string value) const {
  Environment copy = *this;
  copy.variables_[name] = std::move(value);
  return copy;
}

Environment Environment::without(const std::string& name) const {
  Environment copy = *this;
  copy.variables_.erase(name);
  return copy;
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> out;
  out.reserve(variables_.size());
  for (const auto& [name, value] : variables_) out.push_back(name + "=" + value);
  return out;
}

}  // namespace ruvovi
