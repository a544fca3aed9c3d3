#pragma once
#include "core/runtime.hpp"
#include "core/shell.hpp"
#include "core/states.hpp"

namespace ruvovi {

// The application handle every command and lifecycle handler gets.
struct App {
  Shell& shell;
  Runtime& runtime;
  States& states;
};

}  // namespace ruvovi
