#pragma once
// Large push payloads, and the bytes answering a command sent as a script message,
// wait here until their page fetches them, once, by ticket: evaluating them as
// script text would grow the web process for good.
#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace ruvovi {

// Payloads up to this size travel inline in the pushed script call.
inline constexpr std::size_t kInlinePayloadLimit = 16 * 1024;

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kBytesType = "application/octet-stream";

struct KeptPayload {
  std::string body;
  std::string_view type;  // kJsonType or kBytesType
};

class PayloadStore {
 public:
  // Keeps a payload for the webview `label` and returns its ticket.
  std::string put(std::string label, std::string payload, std::string_view type = kJsonType);
  // The payload, removed, when the ticket exists and belongs to `label`.
  std::optional<KeptPayload> take(std::string_view ticket, std::string_view label);
  // Drops a webview's unfetched payloads (its page went away).
  void drop_for(std::string_view label);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string label;
    KeptPayload payload;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  std::random_device seed_;
  std::mt19937_64 random_{seed_()};
};

}  // namespace ruvovi
