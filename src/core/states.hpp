#pragma once
// Managed states, looked up by type. Registered once; alive for the application's life.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/result.hpp"

namespace ruvovi {

class States {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }

  template <class T>
  T* get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // The state, or the text a command rejects with when it was never registered.
  template <class T>
  Result<T*> require(std::string_view name) const {
    if (T* state = get<T>()) return state;
    return fail("state not managed: " + std::string(name));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace ruvovi
