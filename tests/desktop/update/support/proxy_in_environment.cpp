// Every case of this binary runs with a proxy in the environment that nothing
// answers: release downloads must not go through it. Set before any thread starts.
#include <stdlib.h>

#include <string>

#include "loopback_listener.hpp"

namespace {

const bool kProxySet = [] {
  const std::string proxy =
      "http://127.0.0.1:" + std::to_string(ruvovi::testing::closed_loopback_port());
  return setenv("https_proxy", proxy.c_str(), 1) == 0 &&
         setenv("HTTPS_PROXY", proxy.c_str(), 1) == 0;
}();

}  // namespace
