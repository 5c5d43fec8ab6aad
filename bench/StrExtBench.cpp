// StrExt::Format against snprintf and fmt::format on the same formats, with heap allocations counted by
// replacing the global allocator. Prints a ratio table at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "bench/BenchReport.h"
#include "core/StrExt.h"

namespace {
std::atomic<long long> g_allocations{0};

void* CountedAlloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string Snprintf(const char* format, auto... args) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Runs `call` in the loop and records heap allocations per call.
template <typename Call>
void Measure(benchmark::State& state, Call call) {
  const long long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    std::string text = call();
    benchmark::DoNotOptimize(text);
  }
  const long long allocations = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// The same value in each library's own call; `volatile` keeps the compiler from folding the inputs.
volatile int g_int = 42;
volatile unsigned g_hex = 0xBEEF;
volatile float g_float = 3.14159f;
const char* volatile g_name = "Player";

struct Result {
  double ns = 0;
  double allocs = 0;
};

// Keeps each run's time and allocation count for the ratio table.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  std::map<std::string, Result> results;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = bench::StandingName(run);
      if (name.empty()) continue;
      Result& r = results[name];
      r.ns = run.GetAdjustedRealTime();
      auto it = run.counters.find("allocs");
      if (it != run.counters.end()) r.allocs = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

template <typename Call>
void Register(const char* library, const char* format, Call call) {
  benchmark::RegisterBenchmark((std::string(library) + "/" + format).c_str(), [call](benchmark::State& state) {
    Measure(state, call);
  })->Unit(benchmark::kNanosecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Each format in the three libraries; the float goes to snprintf as the double it is promoted to.
  Register("StrExt", "IntWidth", [] { return StrExt::Format("HP {0:00000}", g_int); });
  Register("snprintf", "IntWidth", [] { return Snprintf("HP %05d", g_int); });
  Register("fmt", "IntWidth", [] { return fmt::format("HP {:05}", g_int); });
  Register("StrExt", "Hex", [] { return StrExt::Format("ID {0:X8}", g_hex); });
  Register("snprintf", "Hex", [] { return Snprintf("ID %08X", g_hex); });
  Register("fmt", "Hex", [] { return fmt::format("ID {:08X}", g_hex); });
  Register("StrExt", "Float2", [] { return StrExt::Format("{0:.00} s", g_float); });
  Register("snprintf", "Float2", [] { return Snprintf("%.2f s", static_cast<double>(g_float)); });
  Register("fmt", "Float2", [] { return fmt::format("{:.2f} s", static_cast<float>(g_float)); });
  Register("StrExt", "Text", [] { return StrExt::Format("Hello, {0}! Welcome back.", g_name); });
  Register("snprintf", "Text", [] { return Snprintf("Hello, %s! Welcome back.", g_name); });
  Register("fmt", "Text", [] { return fmt::format("Hello, {}! Welcome back.", g_name); });
  Register("StrExt", "Four",
           [] { return StrExt::Format("Lv{0} id {1:X} t {2:.00} {3}", g_int, g_hex, g_float, g_name); });
  Register("snprintf", "Four",
           [] { return Snprintf("Lv%d id %X t %.2f %s", g_int, g_hex, static_cast<double>(g_float), g_name); });
  Register("fmt", "Four",
           [] { return fmt::format("Lv{} id {:X} t {:.2f} {}", g_int, g_hex, static_cast<float>(g_float), g_name); });
  const char* formats[] = {"IntWidth", "Hex", "Float2", "Text", "Four"};

  CollectingReporter reporter(bench::ConsoleOptions(argc, argv));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-9s %10s %10s %10s %12s %9s   allocs/call (StrExt snprintf fmt)\n", "format", "StrExt ns",
              "snprintf ns", "fmt ns", "/snprintf", "/fmt");
  for (const char* format : formats) {
    const Result& s = reporter.results["StrExt/" + std::string(format)];
    const Result& c = reporter.results["snprintf/" + std::string(format)];
    const Result& m = reporter.results["fmt/" + std::string(format)];
    if (s.ns == 0 || c.ns == 0 || m.ns == 0) continue;
    std::printf("%-9s %10.1f %10.1f %10.1f %12.2f %9.2f   %.2f %.2f %.2f\n", format, s.ns, c.ns, m.ns, s.ns / c.ns,
                s.ns / m.ns, s.allocs, c.allocs, m.allocs);
  }
  return 0;
}
