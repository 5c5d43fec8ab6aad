// TimeMgr's pump with 100,000 endless timers against a plain loop over as many nodes (add dt, compare, fire),
// in nanoseconds per timer per frame; and the allocations a registration makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "bench/BenchReport.h"
#include "core/TimeMgr.h"
#include "platform/engine/Engine.h"

namespace {

std::atomic<long> g_allocations{0};

constexpr int kTimers = 100000;
constexpr double kFrame = 1.0 / 60.0;

struct EngineFixture {
  platform::engine::ManualClock clock;
  std::unique_ptr<platform::engine::Engine> engine;
  EngineFixture() {
    platform::engine::EngineConfig config;
    config.clock = &clock;
    config.logStream = nullptr;
    engine = std::make_unique<platform::engine::Engine>(config);
  }
  void Frame() {
    clock.Advance(kFrame);
    engine->RunFrame();
  }
};

long g_fired = 0;

void BM_Pump(benchmark::State& state) {
  EngineFixture f;
  TimeMgr& timers = TimeMgr::Instance();
  for (int i = 0; i < kTimers; ++i) {
    // Spread the due points so that about one timer in sixty fires each frame.
    timers.Repeat([](const std::any&) { ++g_fired; }, 0, 1.0f, static_cast<float>(i % 60) / 60.0f);
  }
  f.Frame();  // takes them in
  for (auto _ : state) f.Frame();
  state.counters["ns_per_timer"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTimers,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(g_fired);
}

// The baseline: the same number of nodes, each adding dt, comparing and, when due, firing and carrying.
void BM_Baseline(benchmark::State& state) {
  struct Node {
    float passedTime, delay, duration;
    int repeat;
    bool isRemoved;
  };
  std::vector<Node> nodes(kTimers);
  for (int i = 0; i < kTimers; ++i) nodes[i] = {1.0f, static_cast<float>(i % 60) / 60.0f, 1.0f, 0, false};
  const float dt = static_cast<float>(kFrame);
  long fired = 0;
  for (auto _ : state) {
    for (auto& n : nodes) {
      if (n.isRemoved) continue;
      n.passedTime += dt;
      const float due = n.delay + n.duration;
      if (n.passedTime < due) continue;
      ++fired;
      benchmark::ClobberMemory();
      n.passedTime -= due;
      n.delay = 0;
      if (--n.repeat == 0) n.isRemoved = true;
    }
    benchmark::DoNotOptimize(nodes.data());
  }
  benchmark::DoNotOptimize(fired);
  state.counters["ns_per_timer"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTimers,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Register(benchmark::State& state) {
  EngineFixture f;
  TimeMgr& timers = TimeMgr::Instance();
  long most = 0, total = 0, count = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(timers.Repeat([](const std::any&) { ++g_fired; }, 0, 1.0f, 0.0f));
    const long made = g_allocations.load(std::memory_order_relaxed) - before;
    most = std::max(most, made);
    total += made;
    ++count;
  }
  state.counters["allocs_max"] = static_cast<double>(most);
  state.counters["allocs_avg"] = count ? static_cast<double>(total) / static_cast<double>(count) : 0;
}

BENCHMARK(BM_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Register);

}  // namespace

// Counts every allocation of the process; the pairs below stay malloc/free on both sides.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
  // Each benchmark's per-timer time, for the ratio at the end.
  bench::FigureReporter reporter(bench::ConsoleOptions(argc, argv), [](const auto& run) -> std::optional<double> {
    auto it = run.counters.find("ns_per_timer");
    if (it == run.counters.end()) return std::nullopt;
    return it->second;
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto base = reporter.figures.find("BM_Baseline");
  const auto pump = reporter.figures.find("BM_Pump");
  if (base != reporter.figures.end() && pump != reporter.figures.end() && base->second > 0) {
    std::printf("pump %.2f ns/timer/frame, baseline %.2f ns/timer/frame, ratio %.2f (target <= 3)\n",
                pump->second * 1e9, base->second * 1e9, pump->second / base->second);
  }
  benchmark::Shutdown();
  return 0;
}
