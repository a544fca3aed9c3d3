#pragma once
// One branch a task depends on, given as {branch, headCommit} or [branch, headCommit]
// and always sent to the engine as an object with both members.
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi::workspace {

struct TaskDependencySource {
  std::string branch;
  std::optional<std::string> head_commit;
};

// An object's members are read in the byte order of their names; an array's length
// is checked after the kinds of the elements it has.
Result<TaskDependencySource> decode_task_dependency(const Json& value);

// The argument: absent or null is the empty list; the first refused element decides.
Result<Json> decode_dependency_list(const Json& value);

}  // namespace ruvovi::workspace
