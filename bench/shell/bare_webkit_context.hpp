#pragma once
// The set-up of the bare WebKitGTK programs: GTK on X11 and the default web context,
// its secure "bare" scheme answered by `on_request`; nullptr without a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

inline WebKitWebContext* bare_web_context(WebKitURISchemeRequestCallback on_request) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");
  return context;
}
