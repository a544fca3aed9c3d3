#include "calls/screen/screen_sources.hpp"

#include "calls/screen/screen_kind.hpp"

namespace ruvovi::calls {

OrderedJson screen_source_json(const ScreenSource& source) {
  OrderedJson json = OrderedJson::object();
  json["id"] = source.id;
  json["title"] = source.title;
  json["kind"] = screen_kind_text(source.kind);
  return json;
}

Result<std::vector<ScreenSource>> list_screen_sources(const std::optional<std::string>& display) {
  auto capturer = open_desktop_capturer(display);
  if (!capturer) return fail(std::string(kScreenCaptureUnavailable));
  std::vector<ScreenSource> sources;
  for (ScreenKind kind : {ScreenKind::Screen, ScreenKind::Window}) {
    for (DesktopSource& source : (*capturer)->sources(kind))
      sources.push_back({std::to_string(source.id), std::move(source.title), kind});
  }
  return sources;
}

}  // namespace ruvovi::calls
