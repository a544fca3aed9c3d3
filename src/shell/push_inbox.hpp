#pragma once
// Pushes to pages on their way from any thread to the main one, in the order
// given. Whoever puts the first one into an empty inbox has the main thread take
// them all, so a flood costs the main loop one turn per handful, not one per push.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shell.hpp"

namespace ruvovi {

struct PagePush {
  std::optional<std::string> label;      // none: every window
  std::string event;                     // for an event
  std::optional<std::uint64_t> channel;  // for a channel message instead
  std::string payload_json;
  PageHold hold;
};

class PushInbox {
 public:
  // True when the inbox was empty: the caller has the main thread take it.
  bool put(PagePush push);
  std::vector<PagePush> take();

 private:
  std::mutex mutex_;
  std::vector<PagePush> pushes_;
};

}  // namespace ruvovi
