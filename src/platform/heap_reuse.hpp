#pragma once
// How the process's allocator treats large buffers that come and go.

namespace ruvovi {

// Buffers of a few MiB (a page's batch of events and WebKit's copies of it) are taken
// from the heap and their pages kept mapped for the next ones, up to a bound, instead
// of each being mapped, faulted in and unmapped again.
void reuse_large_buffers();

}  // namespace ruvovi
