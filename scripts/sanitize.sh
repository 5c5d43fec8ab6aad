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
  local what=$1
  local first
  first=$(ls -tr "$reports" 2>/dev/null | head -n 1)
  [ -n "$first" ] || return 0
  echo "sanitize: $suffix: $what: the first report, $reports/$first:" >&2
  head -n 60 "$reports/$first" >&2
  echo "sanitize: $suffix: FAILED in $what: $(ls "$reports" | wc -l) report(s) in $reports/ (log: $log)" >&2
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
    echo "sanitize: $suffix: FAILED in the build (log: $dir/build.log)" >&2
    exit 1
  fi
  echo "   built in $((SECONDS - step)) s"
  rm -rf "$reports"
  mkdir -p "$reports"

  log="$dir/ctest.log"
  echo "sanitize: $suffix: ctest --test-dir $dir, stopping at the first failure (log: $log, reports: $reports/)"
  step=$SECONDS
  if ! ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600 --stop-on-failure \
    >"$log" 2>&1; then
    fail_on_report "ctest"
    grep -A 20 "tests passed" "$log" >&2 || tail -n 40 "$log" >&2
    echo "sanitize: $suffix: FAILED in ctest (log: $log)" >&2
    exit 1
  fi
  fail_on_report "ctest"
  grep "tests passed" "$log"
  echo "   passed in $((SECONDS - step)) s, no report"

  # The options and suppressions that ctest gives each test, for the binaries run by hand.
  log="$dir/whole.log"
  echo "sanitize: $suffix: each test binary whole and shuffled (log: $log, reports: $reports/)"
  step=$SECONDS
  # shellcheck disable=SC1091
  if ! (source "$dir/sanitize.env" && BUILD_DIR="$dir" scripts/test-whole.sh) >"$log" 2>&1; then
    fail_on_report "the whole run"
    tail -n 40 "$log" >&2
    echo "sanitize: $suffix: FAILED in the whole run (log: $log)" >&2
    exit 1
  fi
  fail_on_report "the whole run"
  grep -E "^-- |PASSED|passed in" "$log" | paste - - - | sed 's/^-- /   /'
  echo "   passed in $((SECONDS - step)) s, no report"
  echo "sanitize: $suffix: passed in $((SECONDS - start)) s"
done
