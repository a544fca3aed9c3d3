// desktop_notify on the real shell against the session bus: no notification
// service, one that shows what it is sent, and one that refuses.
#include <gtest/gtest.h>

#include "desktop/gtk_shell_fixture.hpp"
#include "desktop/system/notification_service.hpp"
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

TEST_F(NotifyE2eTest, TheServiceGetsTitleAndBodyOrItsRefusalIsTheAnswer) {
  std::vector<std::pair<std::string, std::string>> shown;
  std::string shown_answer, refused_answer;
  run_with(system_command_rows(Environment::process()), [&] {
    {
      testing::NotificationService service;
      ASSERT_TRUE(service.owns_name());
      auto sent = start(
          "desktop_notify",
          {{"title", "Fatto"}, {"body", "Il task è finito"}, {"href", "https://example.invalid"}});
      shown_answer = answer_of(sent);
      shown = service.shown();
    }
    testing::NotificationService refusing("Notifiche disattivate");
    ASSERT_TRUE(refusing.owns_name());
    auto sent = start("desktop_notify", {{"title", "t"}, {"body", "b"}});
    refused_answer = answer_of(sent);
  });
  EXPECT_EQ(shown_answer, "null");
  using Shown = std::pair<std::string, std::string>;
  EXPECT_EQ(shown, (std::vector<Shown>{{"Fatto", "Il task è finito"}}));
  EXPECT_EQ(refused_answer,
            "error: GDBus.Error:org.freedesktop.DBus.Error.Failed: Notifiche disattivate");
}

}  // namespace
}  // namespace ruvovi
