#!/usr/bin/env bash
# The fuzz step: builds the fuzz targets with clang in build-fuzz/, makes their seed corpora and runs each
# (or those named in FUZZ_TARGETS) for FUZZ_SECONDS (30) from a fresh copy of its seeds, FUZZ_JOBS (3) at a
# time. A crash, a leak, undefined behaviour, a time-out or too much memory fails the step with that
# target's report.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-3}
all="CheckReplyFuzz VersionFileFuzz ManifestFuzz BundleFuzz MetadataImageFuzz UIPackageFuzz HttpHeadFuzz
  PreferencesFuzz VerifiedListFuzz"
read -ra targets <<<"${FUZZ_TARGETS:-$(echo $all)}"

# clang and its fuzzer runtime (libclang-rt-dev), installed here when missing: the plain build needs neither.
has_clang() {
  command -v clang++ >/dev/null && [ -e "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]
}
if ! has_clang; then
  echo "fuzz: installing clang and its fuzzer runtime (apt-get install clang libclang-rt-dev)"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
  has_clang || { echo "fuzz: clang++ or libclang_rt.fuzzer is still missing" >&2; exit 1; }
fi

mkdir -p "$build"
log="$build/fuzz-build.log"
echo "fuzz: building the fuzz targets with clang in $build (log: $log)"
start=$SECONDS
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DLAUNCHER_FUZZ=ON -DLAUNCHER_TESTS=OFF \
  -DLAUNCHER_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" --target fuzz_targets --parallel "${FUZZ_BUILD_JOBS:-$(nproc)}"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "fuzz: the build failed; the whole log is $log" >&2
  exit 1
fi
echo "fuzz: built in $((SECONDS - start)) s"

# Seeds: the text ones kept in fuzz/corpus/, the binary ones written by their own writers, the sample's
# interface package; each run starts from a fresh copy, so that what one run found is not kept.
seeds="$build/seeds"
rm -rf "$seeds" "$build/corpus" "$build/logs" "$build/artifacts"
"$build/fuzz/fuzz_seeds" "$seeds"
mkdir -p "$seeds/UIPackageFuzz" && cp content/builtin/UIUpdate/UIUpdate.json "$seeds/UIPackageFuzz/"
mkdir -p "$build/logs" "$build/artifacts"

# Files that the preference and cache targets write go to memory where there is some.
tmp=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

run() {
  local name=$1 corpus="$build/corpus/$1"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  [ -d "$seeds/$name" ] && cp -r "$seeds/$name/." "$corpus/"
  # libFuzzer stops at the first crash, leak, undefined behaviour, input that runs past 10 s (-timeout) or
  # memory past 2 GiB, and exits non-zero; the outer timeout ends a run that hangs outside an input.
  TMPDIR="$tmp" ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/support/sanitizer/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 timeout -k 10 $((seconds + 120)) \
    "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$corpus" >"$build/logs/$name.log" 2>&1
}

declare -A running=()
failed=""
start=$SECONDS
finish() {  # waits for one run; remembers the first that failed
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  if ((status != 0)); then
    [ -n "$failed" ] || failed=$name
    local why="exit $status"
    ((status == 124 || status == 137)) && why="still running $((seconds + 120)) s after its start, ended"
    echo "fuzz: $name FAILED ($why; log: $build/logs/$name.log)"
  else
    echo "fuzz: $name passed ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" |
      grep -o '[0-9]*$' || echo '?') runs; log: $build/logs/$name.log)"
  fi
}
for name in "${targets[@]}"; do
  while ((${#running[@]} >= jobs)); do finish; done
  [ -z "$failed" ] || break
  echo "fuzz: running $build/fuzz/$name for $seconds s from $build/corpus/$name (log: $build/logs/$name.log)"
  run "$name" &
  running[$!]=$name
done
while ((${#running[@]} > 0)); do finish; done

if [ -n "$failed" ]; then
  # The report from its first line (a sanitizer's, a broken invariant's or libFuzzer's own), without the
  # progress lines before it.
  report="$build/logs/$failed.log"
  first=$(grep -n -m1 -E '^==[0-9]+==|ERROR:|runtime error:|invariant broken|^SUMMARY' "$report" | cut -d: -f1)
  echo "---- the report of $failed ($report):"
  tail -n +"${first:-1}" "$report" | grep -v '^#[0-9]' | head -n 120
  for input in "$build/artifacts/$failed-"*; do
    [ -e "$input" ] && echo "fuzz: the input that did it: $input (again: $build/fuzz/$failed $input)" >&2
  done
  echo "fuzz: $failed failed" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding, in $((SECONDS - start)) s"
echo "fuzz: ${#targets[@]} passed, 0 failed"
