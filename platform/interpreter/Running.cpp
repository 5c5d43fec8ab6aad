/*
 * Keeps one process-wide stack of labels for the Lua code being run, guarded by a mutex so that
 * another thread can read the top while marks are pushed and popped. Constructing a mark pushes
 * its label, destroying it pops, and Now returns a copy of the innermost one.
 */
#include "platform/interpreter/Running.h"

#include <mutex>
#include <vector>

#include <lua.hpp>

namespace platform::interpreter {

namespace {

// The marks, innermost last; slots above `depth` keep their storage, so a hook that runs every frame
// marks itself without allocating.
struct Marks {
  std::mutex mutex;
  std::vector<std::string> slots;
  std::size_t depth = 0;
};

Marks& TheMarks() {
  static Marks marks;
  return marks;
}

}  // namespace

Running::Running(std::string_view what) : Running(what, {}) {}

Running::Running(std::string_view owner, std::string_view member) {
  auto& marks = TheMarks();
  std::lock_guard lock(marks.mutex);
  if (marks.depth == marks.slots.size()) marks.slots.emplace_back();
  std::string& slot = marks.slots[marks.depth++];
  slot.assign(owner);
  if (!member.empty()) slot.append(".").append(member);
}

Running::~Running() {
  auto& marks = TheMarks();
  std::lock_guard lock(marks.mutex);
  --marks.depth;
}

std::string Running::Now() {
  auto& marks = TheMarks();
  std::lock_guard lock(marks.mutex);
  return marks.depth == 0 ? std::string() : marks.slots[marks.depth - 1];
}

std::string Running::FunctionAt(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TFUNCTION) return "callback";
  lua_Debug ar{};
  lua_pushvalue(L, index);
  // The > option makes lua_getinfo pop the copy pushed above, so the stack ends as it began. C
  // functions have no source line and get the generic label.
  if (!lua_getinfo(L, ">S", &ar) || (ar.what && std::string_view(ar.what) == "C")) return "callback";
  return std::string("function at ") + ar.short_src + ":" + std::to_string(ar.linedefined);
}

}  // namespace platform::interpreter
