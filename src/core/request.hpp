#pragma once
#include <string>

#include "core/args.hpp"
#include "core/responder.hpp"

namespace ruvovi {

// One invoke from a page, as the shell hands it over.
struct Request {
  std::string command;
  Payload payload;
  std::string window_label;  // the window whose page sent it
  Responder responder;
};

}  // namespace ruvovi
