/*
 * Checks that the call window's address is built from nothing but the scheme and authority of the
 * main window's address, and that an address without both gives no result.
 */
#include "app/call_window.hpp"

#include <gtest/gtest.h>

namespace ruvovi {
namespace {

TEST(CallWindowUrl, KeepsSchemeAndAuthorityAndDropsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"ruvovi://localhost/index.html", "ruvovi://localhost/call-window.html"},
      {"ruvovi://localhost", "ruvovi://localhost/call-window.html"},
      {"http://127.0.0.1:8080/a/b?c=1#d", "http://127.0.0.1:8080/call-window.html"},
      {"https://user@host:1/x", "https://user@host:1/call-window.html"},
      {"ruvovi://localhost?q#f", "ruvovi://localhost/call-window.html"},
  };
  for (const auto& [main, expected] : cases) EXPECT_EQ(call_window_url(main), expected) << main;
  for (const char* main :
       {"about:blank", "data:text/html,x", "", "://x", "ruvovi:///index.html", "a b://x/"}) {
    EXPECT_FALSE(call_window_url(main)) << main;
  }
}

}  // namespace
}  // namespace ruvovi
