#pragma once
// Echoes engines' standard error to the application's own. A slow or full
// standard error of the application never holds up an engine: what does not fit
// in the queue is dropped from the echo (the engine's tail still keeps it).
#include <string>

namespace ruvovi::engine {

void echo_engine_stderr(std::string bytes);

}  // namespace ruvovi::engine
