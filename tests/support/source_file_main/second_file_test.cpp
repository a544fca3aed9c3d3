// A test of the second file, which a run naming only the first one must not start.
#include <gtest/gtest.h>

namespace {

TEST(SecondFile, BelongsToAnotherTest) { FAIL() << "ran a test of a file the run did not name"; }

}  // namespace
