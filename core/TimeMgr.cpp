/*
 * Runs delayed and repeating callbacks from OnFrame. New timers wait in newAddTimers and join the
 * list at the start of the next pass, so a callback that adds one does not move the entries being
 * walked. Remove only marks an entry; marked entries are erased when a pass ends.
 */
#include "core/TimeMgr.h"

#include <algorithm>

#include "platform/engine/Errors.h"

using namespace platform::engine;

int TimeMgr::DelayDo(TimerHandler func, float delay) { return Repeat(std::move(func), std::any(), 1, 0, delay); }

int TimeMgr::DelayDo(TimerHandler func, std::any param, float delay) {
  return Repeat(std::move(func), std::move(param), 1, 0, delay);
}

int TimeMgr::Repeat(TimerHandler func, int repeat, float duration, float delay) {
  return Repeat(std::move(func), std::any(), repeat, duration, delay);
}

int TimeMgr::Repeat(TimerHandler func, std::any param, int repeat, float duration, float delay) {
  const int id = autoIncId++;
  // passedTime starts at duration, so the first call waits for delay alone: with delay 5 and
  // duration 2 it starts at 2 and is due at 7. After that, calls come every 2.
  newAddTimers.push_back(TimerNode{duration, delay, duration, repeat, false, id, std::move(func), std::move(param)});
  return id;
}

void TimeMgr::Remove(int timerId) {
  if (timerId == 0 || GetGameObject().IsBeingDestroyed()) return;
  // Ids grow with each Repeat and entries are appended in that order, so the list is sorted for
  // this binary search.
  auto it = std::lower_bound(timers.begin(), timers.end(), timerId,
                             [](const TimerNode& n, int id) { return n.timerId < id; });
  if (it != timers.end() && it->timerId == timerId) it->isRemoved = true;
}

void TimeMgr::RemoveAll() {
  newAddTimers.clear();
  if (walking_) {
    // The walk holds references into the map (the running callback among them); it empties it when the
    // callback returns.
    clearedInWalk_ = true;
    return;
  }
  timers.clear();
}

void TimeMgr::DeInit() { RemoveAll(); }

void TimeMgr::OnFrame() {
  Engine& engine = GetGameObject().GetEngine();
  const float dt = engine.GetTime().DeltaTime();

  if (!newAddTimers.empty()) {
    for (auto& n : newAddTimers) timers.push_back(std::move(n));
    newAddTimers.clear();
  }

  // Ends the pass on every way out, an error that leaves the walk included: otherwise the flag would stay
  // set and every later RemoveAll would only mark.
  struct PassEnd {
    TimeMgr& mgr;
    bool collected = false;
    ~PassEnd() {
      mgr.walking_ = false;
      if (mgr.clearedInWalk_) {
        mgr.timers.clear();
      } else if (collected) {
        std::erase_if(mgr.timers, [](const TimerNode& n) { return n.isRemoved; });
      }
    }
  } end{*this};
  walking_ = true;
  clearedInWalk_ = false;
  const std::size_t count = timers.size();
  for (std::size_t i = 0; i < count; ++i) {
    TimerNode& node = timers[i];
    if (node.isRemoved) {
      end.collected = true;
      continue;
    }
    node.passedTime += dt;
    const float due = node.delay + node.duration;
    if (node.passedTime < due) continue;
    try {
      if (!node.callback) throw NullReferenceError();
      node.callback(node.param);
    } catch (...) {
      engine.GetLog().Exception(std::current_exception());
      // A failed callback keeps its passed time and repeat count, so it is tried again on the next
      // pass.
      if (!clearedInWalk_) continue;
    }
    if (clearedInWalk_) {
      engine.GetLog().Exception(InvalidOperationError("Collection was modified; enumeration operation may not execute."));
      return;
    }
    // Time beyond the due point carries over, so late frames do not stretch the following
    // intervals.
    node.passedTime -= due;
    node.delay = 0;
    // A count that starts at 0 becomes -1 here and misses the zero test, so the timer goes on
    // until removed.
    if (--node.repeat == 0) {
      node.isRemoved = true;
      end.collected = true;
    }
  }
}
