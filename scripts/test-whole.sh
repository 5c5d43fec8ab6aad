#!/usr/bin/env bash
# Runs each test binary of the build whole, once, in a shuffled order: ctest runs one test per process, so
# a test that leans on the state another left behind, or on a fresh process, fails only here. Prints each
# binary with its seed (GTEST_SEED chooses one) and its time, and stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

mapfile -t binaries < <(find "$build_dir/tests" -type f -name '*_tests' -perm -u+x | sort)
if ((${#binaries[@]} == 0)); then
  echo "no test binaries under $build_dir/tests" >&2
  exit 1
fi
echo "Each test binary whole and shuffled (${#binaries[@]} under $build_dir/tests):"
for binary in "${binaries[@]}"; do
  seed=${GTEST_SEED:-$((RANDOM % 99999 + 1))}
  start=$SECONDS
  echo "-- $binary --gtest_shuffle --gtest_random_seed=$seed"
  if ! timeout 1200 "$binary" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1; then
    echo "FAILED: $binary with seed $seed (again: $binary --gtest_shuffle --gtest_random_seed=$seed)" >&2
    exit 1
  fi
  echo "   passed in $((SECONDS - start)) s"
done
