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

void StrExtIntWidth(benchmark::State& s) {
  Measure(s, [] { return StrExt::Format("HP {0:00000}", g_int); });
}
void SnprintfIntWidth(benchmark::State& s) {
  Measure(s, [] { return Snprintf("HP %05d", g_int); });
}
void FmtIntWidth(benchmark::State& s) {
  Measure(s, [] { return fmt::format("HP {:05}", g_int); });
}

void StrExtHex(benchmark::State& s) {
  Measure(s, [] { return StrExt::Format("ID {0:X8}", g_hex); });
}
void SnprintfHex(benchmark::State& s) {
  Measure(s, [] { return Snprintf("ID %08X", g_hex); });
}
void FmtHex(benchmark::State& s) {
  Measure(s, [] { return fmt::format("ID {:08X}", g_hex); });
}

void StrExtFloat2(benchmark::State& s) {
  Measure(s, [] { return StrExt::Format("{0:.00} s", g_float); });
}
void SnprintfFloat2(benchmark::State& s) {
  Measure(s, [] { return Snprintf("%.2f s", static_cast<double>(g_float)); });
}
void FmtFloat2(benchmark::State& s) {
  Measure(s, [] { return fmt::format("{:.2f} s", static_cast<float>(g_float)); });
}

void StrExtText(benchmark::State& s) {
  Measure(s, [] { return StrExt::Format("Hello, {0}! Welcome back.", g_name); });
}
void SnprintfText(benchmark::State& s) {
  Measure(s, [] { return Snprintf("Hello, %s! Welcome back.", g_name); });
}
void FmtText(benchmark::State& s) {
  Measure(s, [] { return fmt::format("Hello, {}! Welcome back.", g_name); });
}

void StrExtFour(benchmark::State& s) {
  Measure(s, [] { return StrExt::Format("Lv{0} id {1:X} t {2:.00} {3}", g_int, g_hex, g_float, g_name); });
}
void SnprintfFour(benchmark::State& s) {
  Measure(s, [] { return Snprintf("Lv%d id %X t %.2f %s", g_int, g_hex, static_cast<double>(g_float), g_name); });
}
void FmtFour(benchmark::State& s) {
  Measure(s, [] { return fmt::format("Lv{} id {:X} t {:.2f} {}", g_int, g_hex, static_cast<float>(g_float), g_name); });
}

struct Result {
  double ns = 0;
  double allocs = 0;
};

// Keeps each run's time and allocation count for the ratio table.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Result> results;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions only the median stands for the benchmark.
      std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name != "median") continue;
        name = run.run_name.str();
      }
      Result& r = results[name];
      r.ns = run.GetAdjustedRealTime();
      auto it = run.counters.find("allocs");
      if (it != run.counters.end()) r.allocs = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* formats[] = {"IntWidth", "Hex", "Float2", "Text", "Four"};
  using Fn = void (*)(benchmark::State&);
  const Fn fns[][3] = {{StrExtIntWidth, SnprintfIntWidth, FmtIntWidth},
                       {StrExtHex, SnprintfHex, FmtHex},
                       {StrExtFloat2, SnprintfFloat2, FmtFloat2},
                       {StrExtText, SnprintfText, FmtText},
                       {StrExtFour, SnprintfFour, FmtFour}};
  const char* libraries[] = {"StrExt", "snprintf", "fmt"};
  for (int f = 0; f < 5; ++f) {
    for (int l = 0; l < 3; ++l) {
      benchmark::RegisterBenchmark((std::string(libraries[l]) + "/" + formats[f]).c_str(), fns[f][l])
          ->Unit(benchmark::kNanosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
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
