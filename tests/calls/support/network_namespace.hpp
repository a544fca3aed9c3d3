#pragma once
// Call tests run inside a network namespace of their own (loopback, one veth pair, their own
// PulseAudio). Linking this moves the test there before main runs.
namespace ruvovi::testing {

// True once the process runs inside the test's namespace.
bool in_test_network_namespace();

}  // namespace ruvovi::testing
