// TimeMgr for the game logic. A timer's Lua function is held while the timer lives and let go once it
// has fired for the last time or is removed.
#include "bindings/Bindings.h"
#include "core/TimeMgr.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;
using Handler = TimeMgr::TimerHandler;

void BindTimeMgr(lua_State* L) {
  ClassBinding<TimeMgr>(L, "TimeMgr")
      .Property<&TimeMgr::Instance>("Instance")
      .Method<[](TimeMgr& t, Handler f, float delay) { return t.DelayDo(std::move(f), delay); },
              [](TimeMgr& t, Handler f, std::any param, float delay) { return t.DelayDo(std::move(f), std::move(param), delay); }>(
          "DelayDo")
      .Method<[](TimeMgr& t, Handler f, int repeat, float duration, float delay) {
                return t.Repeat(std::move(f), repeat, duration, delay);
              },
              [](TimeMgr& t, Handler f, std::any param, int repeat, float duration, float delay) {
                return t.Repeat(std::move(f), std::move(param), repeat, duration, delay);
              }>("Repeat")
      .Method<&TimeMgr::Remove>("Remove")
      .Method<&TimeMgr::RemoveAll>("RemoveAll")
      .Method<&TimeMgr::DeInit>("DeInit");
}
