#pragma once
// Call tests run inside a network namespace of their own (loopback, one veth pair, their own
// PulseAudio). Linking this moves the test there before main runs.
#include "core/result.hpp"

namespace ruvovi::testing {

// True once the process runs inside the test's namespace.
bool in_test_network_namespace();

// Takes the veth pair down, leaving only loopback, which ICE skips; why not, when it fails.
Result<void> leave_only_loopback_up();

}  // namespace ruvovi::testing
