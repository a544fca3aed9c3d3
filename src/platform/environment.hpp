#pragma once
// The process environment, read once at start-up: the application never calls
// setenv once threads run, and children get explicit environments built from this.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ruvovi {

class Environment {
 public:
  // Variables in their order, each name once: a child receives them in this order.
  class Map {
   public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Map() = default;
    // A repeated name keeps its first value, as getenv reads it.
    Map(std::initializer_list<Entry> entries);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator find(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != end(); }

    // The value of `name`, added empty at the end when absent.
    std::string& operator[](const std::string& name);
    // Adds at the end unless the name is present; true when added.
    bool insert(Entry entry);
    bool emplace(std::string name, std::string value) {
      return insert({std::move(name), std::move(value)});
    }
    // Removes `name`, keeping the order of the rest.
    void erase(const std::string& name);

    bool operator==(const Map&) const = default;

   private:
    std::vector<Entry> entries_;
  };

  // The environment of this process, in its own order.
  static const Environment& process();

  Environment() = default;
  explicit Environment(Map variables) : variables_(std::move(variables)) {}

  std::optional<std::string> get(const std::string& name) const;
  const Map& variables() const { return variables_; }
  // Replaces the value in its place, or adds the variable at the end.
  Environment with(const std::string& name, std::string value) const;
  Environment without(const std::string& name) const;

  // "NAME=value" entries for a child, in order.
  std::vector<std::string> entries() const;

 private:
  Map variables_;
};

}  // namespace ruvovi
