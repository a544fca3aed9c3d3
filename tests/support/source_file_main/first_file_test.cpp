// Tests of the first file: a run with --test-source naming this file runs both, or those the
// filter also asks for.
#include <gtest/gtest.h>

namespace {

TEST(FirstFile, Runs) { SUCCEED(); }

TEST(FirstFile, RunsUnlessFiltered) { SUCCEED(); }

}  // namespace
