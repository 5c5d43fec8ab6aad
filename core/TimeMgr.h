// Frame timers for the game logic: one-shot and repeating callbacks after a delay and then at a fixed
// interval, in scaled frame time, pumped once per frame. Main thread only.
//
// A timer registered now waits for the next pass; a pass fires each due timer at most once and carries the
// time beyond the due point into the next interval. A callback that raises an error is written to the engine's
// error log as an exception and keeps its state (due again next pass); the walk goes on with the others.
#pragma once
#include <any>
#include <functional>
#include <vector>

#include "core/BehaviourSingleton.h"

struct TimerNode;

class TimeMgr : public BehaviourSingleton<TimeMgr> {
 public:
  // Takes the timer's param (empty when none was given).
  using TimerHandler = std::function<void(const std::any& param)>;

  TimeMgr() = default;

  // Each registration returns the timer's id: 1 first, never reused. Arguments are not validated.
  int DelayDo(TimerHandler func, float delay);
  int DelayDo(TimerHandler func, std::any param, float delay);
  // `repeat` fires (0 or less: endless), the first after `delay`, then every `duration`.
  int Repeat(TimerHandler func, int repeat, float duration, float delay);
  int Repeat(TimerHandler func, std::any param, int repeat, float duration, float delay);

  // Flags a timer that a pass has taken in; ids 0, unknown or still pending do nothing.
  void Remove(int timerId);
  // Drops every timer, pending ones included. Ids keep counting.
  void RemoveAll();
  void DeInit();

 private:
  friend struct platform::engine::Hooks;
  void OnFrame();

  int autoIncId = 1;
  // The active timers, kept in id order (ids only grow), so that Remove finds one by binary search and the
  // pump walks them contiguously. Collected timers are swept out at the end of the pass.
  std::vector<TimerNode> timers;
  std::vector<TimerNode> newAddTimers;
  bool walking_ = false;
  bool clearedInWalk_ = false;
};

// One timer. Hot fields of the pump first.
struct TimerNode {
  float passedTime;
  float delay;
  float duration;
  int repeat;
  bool isRemoved;
  int timerId;
  TimeMgr::TimerHandler callback;
  std::any param;
};
