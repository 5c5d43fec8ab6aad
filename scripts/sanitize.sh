#!/usr/bin/env bash
# The sanitizer steps: the whole suite built with AddressSanitizer + UndefinedBehaviorSanitizer (`asan`) or
# with ThreadSanitizer (`tsan`), each in a build folder of its own (${BUILD_DIR:-build}-asan, -tsan), then
# run through ctest and with each test binary whole and shuffled (scripts/test-whole.sh). Any report (a
# memory fault, a leak, undefined behaviour, a data race) ends the step with a failure and is printed with
# the file it was written to. No argument: asan, then tsan.
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan | address | tsan | thread) ;;
    *) echo "usage: scripts/sanitize.sh [asan|tsan]..." >&2; exit 1 ;;
  esac
done

# Prints the first report of the step, if any, and fails.
fail_on_report() {
  local reports=$1 what=$2
  local first
  first=$(ls -tr "$reports" 2>/dev/null | head -n 1)
  [ -n "$first" ] || return 0
  echo "sanitize: $what: a report ($(ls "$reports" | wc -l) in all), the first one, $reports/$first:" >&2
  head -n 80 "$reports/$first" >&2
  exit 1
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    asan | address) option=address suffix=asan name="AddressSanitizer + UndefinedBehaviorSanitizer" ;;
    tsan | thread) option=thread suffix=tsan name="ThreadSanitizer" ;;
  esac
  dir="${BUILD_DIR:-build}-$suffix"
  reports="$dir/sanitizer-reports"
  start=$SECONDS

  mkdir -p "$dir"
  echo "sanitize: $suffix: building the suite with $name in $dir (log: $dir/build.log)"
  step=$SECONDS
  if ! BUILD_DIR="$dir" scripts/setup.sh -DLAUNCHER_SANITIZE="$option" -DLAUNCHER_BENCH=OFF >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    echo "sanitize: $suffix: the build failed (log: $dir/build.log)" >&2
    exit 1
  fi
  echo "   built in $((SECONDS - step)) s"
  rm -rf "$reports"
  mkdir -p "$reports"

  echo "sanitize: $suffix: ctest --test-dir $dir, stopping at the first failure (log: $dir/ctest.log, reports: $reports/)"
  step=$SECONDS
  if ! ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600 --stop-on-failure \
    >"$dir/ctest.log" 2>&1; then
    fail_on_report "$reports" "ctest"
    grep -A 20 "tests passed" "$dir/ctest.log" >&2 || tail -n 40 "$dir/ctest.log" >&2
    echo "sanitize: $suffix: ctest failed (log: $dir/ctest.log)" >&2
    exit 1
  fi
  fail_on_report "$reports" "ctest"
  grep "tests passed" "$dir/ctest.log"
  echo "   passed in $((SECONDS - step)) s, no report"

  # The options and suppressions that ctest gives each test, for the binaries run by hand.
  echo "sanitize: $suffix: each test binary whole and shuffled (log: $dir/whole.log, reports: $reports/)"
  step=$SECONDS
  # shellcheck disable=SC1091
  if ! (source "$dir/sanitize.env" && BUILD_DIR="$dir" scripts/test-whole.sh) >"$dir/whole.log" 2>&1; then
    fail_on_report "$reports" "whole run"
    tail -n 40 "$dir/whole.log" >&2
    echo "sanitize: $suffix: a test binary run whole failed (log: $dir/whole.log)" >&2
    exit 1
  fi
  fail_on_report "$reports" "whole run"
  grep -E "^-- |PASSED" "$dir/whole.log" | paste - - | sed 's/^-- /   /'
  echo "   passed in $((SECONDS - step)) s, no report"
  echo "sanitize: $suffix: passed in $((SECONDS - start)) s"
done
