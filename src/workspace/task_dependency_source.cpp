#include "workspace/task_dependency_source.hpp"

#include "core/decode.hpp"

namespace ruvovi::workspace {
namespace {

constexpr const char* kRecord = "struct TaskDependencySource";

Result<std::optional<std::string>> head_commit_of(const Json& value) {
  return ArgDecoder<std::optional<std::string>>::decode(value);
}

Result<TaskDependencySource> from_object(const Json& value) {
  TaskDependencySource source;
  bool has_branch = false;
  // Sorted by the bytes of the names: "branch" comes before "headCommit".
  for (const auto& [name, member] : value.items()) {
    if (name == "branch") {
      auto branch = ArgDecoder<std::string>::decode(member);
      if (!branch) return fail(branch.error());
      source.branch = std::move(*branch);
      has_branch = true;
    } else if (name == "headCommit") {
      auto head = head_commit_of(member);
      if (!head) return fail(head.error());
      source.head_commit = std::move(*head);
    }
  }
  if (!has_branch) return fail("missing field `branch`");
  return source;
}

Result<TaskDependencySource> from_array(const Json& value) {
  const std::string short_text = std::string(kRecord) + " with 2 elements";
  if (value.empty()) return fail(invalid_length(0, short_text));
  auto branch = ArgDecoder<std::string>::decode(value[0]);
  if (!branch) return fail(branch.error());
  if (value.size() < 2) return fail(invalid_length(1, short_text));
  auto head = head_commit_of(value[1]);
  if (!head) return fail(head.error());
  if (value.size() > 2) return fail(invalid_length(value.size(), "fewer elements in array"));
  return TaskDependencySource{std::move(*branch), std::move(*head)};
}

}  // namespace

Result<TaskDependencySource> decode_task_dependency(const Json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return fail(invalid_type(value, kRecord));
}

Result<Json> decode_dependency_list(const Json& value) {
  Json list = Json::array();
  if (value.is_null()) return list;
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  for (const Json& element : value) {
    auto source = decode_task_dependency(element);
    if (!source) return fail(source.error());
    list.push_back({{"branch", source->branch},
                    {"headCommit", source->head_commit ? Json(*source->head_commit) : Json()}});
  }
  return list;
}

}  // namespace ruvovi::workspace
