#include "shell/shell_core.hpp"

namespace ruvovi {

std::string take_error_text(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message;
  g_error_free(error);
  return text;
}

}  // namespace ruvovi
