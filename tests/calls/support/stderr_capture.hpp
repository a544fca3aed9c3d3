#pragma once
// Collects what this process writes to standard error while it lives.
#include <string>

namespace ruvovi::testing {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores standard error and answers what was written meanwhile.
  std::string finish();

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace ruvovi::testing
