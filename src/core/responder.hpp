#pragma once
// Settles one request exactly once, from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/answer.hpp"

namespace ruvovi {

class Responder {
 public:
  using Sink = std::move_only_function<void(Result<Answer>)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  // A request dropped unsettled is rejected, so no page promise hangs.
  ~Responder();

  // The first call settles; later ones are ignored. Returns whether this one settled.
  bool settle(Result<Answer> outcome);
  bool resolve(Answer answer) { return settle(std::move(answer)); }
  bool reject(std::string text) { return settle(fail(std::move(text))); }
  bool settled() const;

 private:
  struct State {
    std::atomic<bool> settled{false};
    Sink sink;
  };
  std::unique_ptr<State> state_;
};

}  // namespace ruvovi
