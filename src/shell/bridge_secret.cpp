#include "shell/bridge_secret.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"

namespace ruvovi {

Result<std::string> new_bridge_secret() {
  unsigned char random[32];
  std::size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("no random bytes for the bridge: " + os_error_text(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : random) {
    secret += digits[byte >> 4];
    secret += digits[byte & 15];
  }
  return secret;
}

bool matches_secret(std::string_view secret, const char* given) {
  if (!given || secret.empty() || std::strlen(given) != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(secret[i] ^ given[i]);
  return difference == 0;
}

}  // namespace ruvovi
