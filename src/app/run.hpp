#pragma once
#include "app/app_assembly.hpp"

namespace ruvovi {

// Builds and runs the application on the main thread; returns the process's exit
// code. A second launch hands over to the running instance and returns 0;
// start-up failures print their message and return 101.
int run(AppAssembly assembly);

}  // namespace ruvovi
