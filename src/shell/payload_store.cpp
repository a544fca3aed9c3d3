#include "shell/payload_store.hpp"

#include <cstdio>
#include <iterator>

namespace ruvovi {

std::string PayloadStore::put(std::string label, std::string payload, std::string_view type) {
  std::string ticket;
  do {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                  static_cast<unsigned long long>(random_()));
    ticket = text;
  } while (entries_.contains(ticket));
  entries_.emplace(ticket, Entry{std::move(label), KeptPayload{std::move(payload), type}});
  return ticket;
}

std::optional<KeptPayload> PayloadStore::take(std::string_view ticket, std::string_view label) {
  auto it = entries_.find(ticket);
  if (it == entries_.end() || it->second.label != label) return std::nullopt;
  KeptPayload payload = std::move(it->second.payload);
  entries_.erase(it);
  return payload;
}

void PayloadStore::drop_for(std::string_view label) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.label == label; });
}

}  // namespace ruvovi
