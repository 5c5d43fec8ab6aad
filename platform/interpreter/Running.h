// What the game logic runs now, for a watchdog on another thread: the main thread marks each entry into
// Lua (a chunk, a component's hook, a callback) for as long as it runs. Entries nest; the innermost names
// what runs. The interpreter itself sets no time limit: this only tells where a run that never returns is.
#pragma once
#include <string>
#include <string_view>

struct lua_State;

namespace platform::interpreter {

class Running {
 public:
  // Marks `what` as running until the scope ends. Main thread.
  explicit Running(std::string_view what);
  // Marks "<owner>.<member>" ("GameApp.OnFrame").
  Running(std::string_view owner, std::string_view member);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The innermost mark ("chunk GameLogic.dll.bytes", "GameApp.OnFrame", "function at x.lua:3"); empty
  // when no game logic runs. Any thread.
  static std::string Now();
  // How a callback is marked: "function at <source>:<line where it is defined>", for the function at
  // `index`.
  static std::string FunctionAt(lua_State* L, int index);
};

}  // namespace platform::interpreter
