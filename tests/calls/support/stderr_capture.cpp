#include "support/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace ruvovi::testing {

StderrCapture::StderrCapture() {
  char name[] = "/tmp/ruvovi-stderr.XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) return;
  ::unlink(name);
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  finish();
  if (file_ >= 0) ::close(file_);
}

std::string StderrCapture::finish() {
  if (saved_ < 0) return {};
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  std::string written;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(file_, chunk, sizeof chunk, at);
    if (n <= 0) break;
    written.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return written;
}

}  // namespace ruvovi::testing
