#pragma once
#include <functional>

namespace ruvovi {

// Records the calling thread as the one that runs the GTK main loop.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main loop's thread at its next turn (any thread).
void post_to_main(std::move_only_function<void()> fn);

}  // namespace ruvovi
