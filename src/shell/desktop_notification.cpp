#include <libnotify/notify.h>

#include "shell/shell_core.hpp"

namespace ruvovi {

Result<void> show_notification(ShellCore& core, std::string_view title, std::string_view body) {
  if (!notify_is_initted() && !notify_init(core.options.product_name.c_str())) {
    return fail("cannot reach the notification service");
  }
  std::string title_text(title);
  std::string body_text(body);
  NotifyNotification* notification =
      notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr);
  GError* error = nullptr;
  gboolean shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (!shown) return fail(take_error_text(error, "cannot show the notification"));
  return {};
}

}  // namespace ruvovi
