#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

#include "core/json.hpp"
#include "core/json_string.hpp"
#include "core/outside_json.hpp"
#include "core/text.hpp"
#include "shell/app_origin.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

// A page that keeps up with a steady flow would take it in many small batches, each
// costing both processes a round trip: after a batch, when less than this waits,
// the next one waits for more to gather, at most for the time given.
constexpr std::size_t kGatherBytes = 128 * 1024;
constexpr guint kGatherMilliseconds = 2;
// A page that has not run its batch for this long is held to have stopped running
// script: what waits for it is dropped, so its producers read on, and so is every
// push to it until it runs the batch.
constexpr auto kStallLimit = std::chrono::seconds(10);
constexpr guint kStallCheckMilliseconds = 1000;
constexpr std::string_view kPushBody = "window.__RUVOVI__.push(batch)";

// An entry as the opening of its group, `[kind,name,` (kind 0 for an event, 1 for a
// channel message, 2 and 3 the same with a ticket the page fetches a large payload
// with), and its item, the payload inline or the ticket; written over `entry` in
// ASCII alone: a batch with one character beyond ASCII would cost the page up to
// three times as much to take in.
void write_entry(PageEntry& entry, ShellCore& core, const AppWindow& window, const PagePush& push) {
  std::string_view payload = push.payload_json;
  if (payload.empty()) payload = "null";
  const bool by_ticket = payload.size() > kInlinePayloadLimit;
  std::string& group = entry.group;
  group.clear();
  group += '[';
  group += static_cast<char>('0' + (push.channel ? 1 : 0) + (by_ticket ? 2 : 0));
  group += ',';
  if (push.channel) {
    group += std::to_string(*push.channel);
  } else {
    std::string name;
    append_json_string(name, to_valid_utf8(push.event));
    append_ascii_json(group, name);
  }
  group += ',';
  std::string& item = entry.item;
  item.clear();
  entry.tail_at = std::string::npos;
  if (by_ticket) {
    item += '"';
    item += core.payloads.put(window.label, to_valid_utf8(payload));
    item += '"';
    return;
  }
  if (!append_ascii_json(item, payload)) append_ascii_json(item, to_valid_utf8(payload));
  entry.tail_at = scalar_tail_start(item);
}

bool wants(const AppWindow& window, const PagePush& push) {
  if (!shows_app_page(window)) return false;
  return push.channel || window.page.listens(push.event);
}

gboolean check_stalls(gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  bool running = false;
  const auto now = PageQueue::Clock::now();
  for (auto& [label, window] : core.windows) {
    auto since = window->page.running_since();
    if (!since) continue;
    running = true;
    if (window->page.stalled() || now - *since < kStallLimit) continue;
    window->page.give_up();
    std::fprintf(stderr,
                 "ruvovi: the page of window %s runs no script: what is sent to it is dropped "
                 "until it does\n",
                 label.c_str());
  }
  if (running) return G_SOURCE_CONTINUE;
  core.stall_watch = 0;
  return G_SOURCE_REMOVE;
}

void watch_stalls(ShellCore& core) {
  if (!core.stall_watch)
    core.stall_watch = g_timeout_add(kStallCheckMilliseconds, check_stalls, &core);
}

void run_next_batch(ShellCore& core, AppWindow& window);

// A string variant that takes `text`, valid UTF-8, as it is: no copy, no check.
GVariant* taken_string(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, held->c_str(), held->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, held);
}

// A batch of a window, by label: the window may be gone when it is named again.
struct BatchRun {
  ShellCore* core;
  std::string label;
  std::uint64_t serial;
};

gboolean end_gathering(gpointer data) {
  const auto& after = *static_cast<BatchRun*>(data);
  AppWindow* window = after.core->find(after.label);
  // A gathering after a later batch is not this one's to end.
  if (!window || !window->page.gathering() || window->page.last_serial() != after.serial) {
    return G_SOURCE_REMOVE;
  }
  window->page.end_gathering();
  run_next_batch(*after.core, *window);
  return G_SOURCE_REMOVE;
}

// After batch `serial` ended; a late end of an old document's batch finds another
// one running, and leaves it be.
void next_after_batch(ShellCore& core, AppWindow& window, std::uint64_t serial) {
  const std::size_t waiting = window.page.waiting_bytes();
  if (window.page.running_since() || waiting == 0 || waiting >= kGatherBytes) {
    return run_next_batch(core, window);
  }
  window.page.gather();
  g_timeout_add_full(G_PRIORITY_DEFAULT, kGatherMilliseconds, end_gathering,
                     new BatchRun{&core, window.label, serial},
                     [](gpointer data) { delete static_cast<BatchRun*>(data); });
}

void on_batch_ran(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BatchRun> run(static_cast<BatchRun*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
  AppWindow* window = run->core->find(run->label);
  if (!window) return;
  if (auto dropped = window->page.end_batch(run->serial)) {
    std::fprintf(stderr,
                 "ruvovi: the page of window %s runs script again; %zu pushes were dropped\n",
                 window->label.c_str(), *dropped);
  }
  next_after_batch(*run->core, *window, run->serial);
}

// The batch goes as a string argument that the page parses as JSON: compiled as
// script, its text would be lexed, atomized and turned into bytecode, which costs
// the web process several times more per event.
void run_next_batch(ShellCore& core, AppWindow& window) {
  auto batch = window.page.start_batch();
  if (!batch) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "batch", taken_string(std::move(batch->array)));
  // Held here: WebKit only reads the arguments, and a floating one would stay.
  GVariant* held = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(
      window.view, kPushBody.data(), static_cast<gssize>(kPushBody.size()), held, nullptr, nullptr,
      nullptr, on_batch_ran, new BatchRun{&core, window.label, batch->serial});
  g_variant_unref(held);
  watch_stalls(core);
}

void deliver_pushes(ShellCore& core) {
  std::set<AppWindow*> touched;
  PageEntry entry;  // one at a time, copied into its window's batch
  for (PagePush& push : core.inbox.take()) {
    const auto route = [&](AppWindow& window) {
      if (!wants(window, push)) return;
      write_entry(entry, core, window, push);
      window.page.add(entry, push.hold);
      touched.insert(&window);
    };
    if (!push.label) {
      for (auto& [label, window] : core.windows) route(*window);
    } else if (AppWindow* window = core.find(*push.label)) {
      route(*window);
    }
  }
  for (AppWindow* window : touched) {
    if (window->page.gathering() && window->page.waiting_bytes() >= kGatherBytes) {
      window->page.end_gathering();
    }
    run_next_batch(core, *window);
  }
}

}  // namespace

bool shows_app_page(const AppWindow& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return uri && is_app_origin_url(uri);
}

void post_push(ShellCore& core, PagePush push) {
  if (core.inbox.put(std::move(push))) post_to_main([&core] { deliver_pushes(core); });
}

void answer_payload(ShellCore& core, WebKitURISchemeRequest* request, std::string_view ticket) {
  AppWindow* window = bridge_caller(core, request);
  if (!window) return answer_status(request, 403, "forbidden");
  auto payload = core.payloads.take(ticket, window->label);
  if (!payload) return answer_status(request, 404, "not found");
  answer_body(request, std::move(payload->body), std::string(payload->type).c_str());
}

// `{"serial": n, "names": [...]}`: every event name the page listens to now.
void answer_listen(ShellCore& core, WebKitURISchemeRequest* request) {
  AppWindow* window = bridge_caller(core, request);
  if (!window) return answer_status(request, 403, "forbidden");
  auto said = parse_outside_json(read_request_body(request));
  if (!said || !said->is_object() || !(*said)["serial"].is_number_unsigned() ||
      !(*said)["names"].is_array()) {
    return answer_status(request, 400, "malformed listen");
  }
  std::set<std::string, std::less<>> names;
  for (const Json& name : (*said)["names"]) {
    if (name.is_string()) names.insert(name.get<std::string>());
  }
  window->page.set_listened((*said)["serial"].get<std::uint64_t>(), std::move(names));
  answer_body(request, "null", "application/json");
}

}  // namespace ruvovi
