#include "shell/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace ruvovi {
namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  (*static_cast<std::move_only_function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::move_only_function<void()> fn) {
  auto* posted = new std::move_only_function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_posted);
}

}  // namespace ruvovi
