#pragma once
// Requests as the engine reads them: ids "req-N" from one process-wide counter and
// one compact JSON line per request.
#include <string>

#include "core/json.hpp"

namespace ruvovi::engine {

// "req-1", "req-2", ... shared by both engines; never reused while the process runs.
std::string next_request_id();

// Sets "id" of an object request (a null request becomes an object first) and gives the line to
// write,
// "\n" included.
std::string request_line(Json& request, const std::string& id);

}  // namespace ruvovi::engine
