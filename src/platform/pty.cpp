#include "platform/pty.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace ruvovi {

Result<Pty> open_pty(PtySize size) {
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return fail(os_error_text(errno));
  if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) return fail(os_error_text(errno));
  char name[128];
  if (int rc = ptsname_r(master.get(), name, sizeof name); rc != 0) return fail(os_error_text(rc));
  if (auto sized = resize_pty(master.get(), size); !sized) return fail(sized.error());
  return Pty{std::move(master), name};
}

Result<void> resize_pty(int master, PtySize size) {
  winsize window{};
  window.ws_row = size.rows;
  window.ws_col = size.cols;
  if (ioctl(master, TIOCSWINSZ, &window) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace ruvovi
