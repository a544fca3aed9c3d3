#include "core/responder.hpp"

namespace ruvovi {

std::string answer_json_text(const Answer& answer) {
  if (auto* json = std::get_if<Json>(&answer)) return json_text(*json);
  if (auto* ordered = std::get_if<OrderedJson>(&answer)) return json_text(*ordered);
  return {};
}

Responder::Responder(Sink sink) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
}

Responder::~Responder() {
  if (state_ && !state_->settled.load()) settle(fail("request dropped"));
}

bool Responder::settle(Result<Answer> outcome) {
  if (!state_ || state_->settled.exchange(true)) return false;
  if (state_->sink) state_->sink(std::move(outcome));
  return true;
}

bool Responder::settled() const { return !state_ || state_->settled.load(); }

}  // namespace ruvovi
