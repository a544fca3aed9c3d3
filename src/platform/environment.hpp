#pragma once
// The process environment, read once at start-up: the application never calls
// setenv once threads run, and children get explicit environments built from this.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ruvovi {

class Environment {
 public:
  using Map = std::map<std::string, std::string>;

  // The environment of this process.
  static const Environment& process();

  Environment() = default;
  explicit Environment(Map variables) : variables_(std::move(variables)) {}

  std::optional<std::string> get(const std::string& name) const;
  const Map& variables() const { return variables_; }
  Environment with(const std::string& name, std::string value) const;
  Environment without(const std::string& name) const;

  // "NAME=value" entries for a child.
  std::vector<std::string> entries() const;

 private:
  Map variables_;
};

}  // namespace ruvovi
