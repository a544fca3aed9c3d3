// desktop_notify on the real shell: with no notification service on the session
// bus, the command answers the service's own error text.
#include <gtest/gtest.h>

#include "desktop/gtk_shell_fixture.hpp"
#include "desktop/system/system_commands.hpp"

namespace ruvovi {
namespace {

using NotifyE2eTest = testing::GtkShellTest;

TEST_F(NotifyE2eTest, WithoutANotificationServiceTheServicesErrorIsTheAnswer) {
  std::string answer;
  run_with(system_command_rows(Environment::process()), [&] {
    auto sent = start("desktop_notify", {{"title", "Fatto"}, {"body", "Il task è finito"}});
    answer = answer_of(sent);
  });
  EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
  EXPECT_GT(answer.size(), std::string("error: ").size());
}

}  // namespace
}  // namespace ruvovi
