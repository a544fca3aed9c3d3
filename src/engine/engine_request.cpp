#include "engine/engine_request.hpp"

#include <atomic>
#include <cstdint>

namespace ruvovi::engine {

std::string next_request_id() {
  static std::atomic<std::uint64_t> counter{1};
  return "req-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

std::string request_line(Json& request, const std::string& id) {
  if (request.is_null()) request = Json::object();
  request["id"] = id;
  std::string line = request.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  return line;
}

}  // namespace ruvovi::engine
