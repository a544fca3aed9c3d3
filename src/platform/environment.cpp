#include "platform/environment.hpp"

#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace ruvovi {

Environment::Map::Map(std::initializer_list<Entry> entries) {
  for (const auto& entry : entries) insert(entry);
}

Environment::Map::const_iterator Environment::Map::find(const std::string& name) const {
  return std::ranges::find(entries_, name, &Entry::first);
}

std::string& Environment::Map::operator[](const std::string& name) {
  auto found = std::ranges::find(entries_, name, &Entry::first);
  if (found != entries_.end()) return found->second;
  return entries_.emplace_back(name, std::string()).second;
}

bool Environment::Map::insert(Entry entry) {
  if (contains(entry.first)) return false;
  entries_.push_back(std::move(entry));
  return true;
}

void Environment::Map::erase(const std::string& name) {
  std::erase_if(entries_, [&name](const Entry& entry) { return entry.first == name; });
}

const Environment& Environment::process() {
  static const Environment snapshot = [] {
    Map map;
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string text(*entry);
      auto equals = text.find('=');
      if (equals == std::string::npos || equals == 0) continue;
      map.emplace(text.substr(0, equals), text.substr(equals + 1));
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
