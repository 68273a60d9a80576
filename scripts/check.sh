#!/usr/bin/env bash
# Sanitizer and fuzz checks, after the plain test run:
#  1. the tests built with AddressSanitizer + UndefinedBehaviorSanitizer (gcc,
#     any report fails the run) in build-asan/, run with ctest but for the
#     whole-arch runs named in asan_skip (TESSEL_ASAN_SKIP);
#  2. the bad-input table (tessel_bad_input_tests) once more with a memory
#     cap, so that an unbounded allocation fails: in build-asan/ with ASan's
#     own RSS and allocation-size limits (ASan reserves terabytes of shadow
#     address space, which an address-space cap would refuse), and in the
#     plain Release tree build/ (TESSEL_BUILD_DIR) under ulimit -v
#     (TESSEL_TABLE_MB, 4096 MB);
#  3. every reader's fuzz target built with clang in build-fuzz/ and run on its
#     corpus tests/fuzz/corpus/<reader>/ for TESSEL_FUZZ_SECONDS (20) each,
#     all at once;
#  4. the concurrent-read test program alone (and what it links) built with
#     ThreadSanitizer (gcc) in build-tsan/ and run; any report fails it.
# Both trees use ccache like the main build. Exits non-zero when any stage
# fails; the last lines sum up every stage.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan_dir="${TESSEL_ASAN_DIR:-$root/build-asan}"
fuzz_dir="${TESSEL_FUZZ_DIR:-$root/build-fuzz}"
tsan_dir="${TESSEL_TSAN_DIR:-$root/build-tsan}"
fuzz_seconds="${TESSEL_FUZZ_SECONDS:-20}"
jobs="${TESSEL_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh" || exit 1

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if command -v llvm-symbolizer-14 >/dev/null 2>&1; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi

summary=()
failed=0
note() {  # stage, status (0 ok), text
  local word=ok
  if [ "$2" -ne 0 ]; then word=FAILED; failed=1; fi
  summary+=("check: $1: $word${3:+ - $3}")
}

# The whole-arch runs of the dental services and the demo take minutes each
# under the sanitizers, past the tests' time limit; the plain test stage runs
# them.
asan_skip="${TESSEL_ASAN_SKIP:-^(Demo\.DentalJob|WaterTightModel\.(TheWhole|AFrontPiece)|Hollowing\.WholeLower|HoleFillRealMesh\.FillsAddNoCrossing|BasedModel\.(EachScanOnItsStudyModel|PlanarSection)|PlanarHoleFill\.LongRimsFallBack|BaseGeneration\.BaseTopIsTheScansRim|WaxUp\.MolarEnd|BooleanRealMesh\.StudyModelWithACopyMoved|RealArchFolds\.|MeshBrushing\.StrokesOfEveryModeOnTheStudyModel)}"

asan_tests() {
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1"
  CC=gcc CXX=g++ cmake -S "$root" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESSEL_BUILD_BENCH=OFF "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" || return 1
  cmake --build "$asan_dir" --parallel "$jobs" || return 1
  local log="$asan_dir/ctest.log"
  (cd "$asan_dir" &&
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure --parallel "$jobs" --timeout 300 -E "$asan_skip") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  asan_line="$(grep -E '% tests passed' "$log" | tail -1)"
  return "$status"
}

# Self-contained: builds the one target in each tree, configuring the plain
# tree when absent.
bad_input_table() {
  local cap_mb="${TESSEL_TABLE_MB:-4096}" plain_dir="${TESSEL_BUILD_DIR:-$root/build}" status=0
  cmake --build "$asan_dir" --parallel "$jobs" --target tessel_bad_input_tests || return 1
  ASAN_OPTIONS="detect_leaks=1:hard_rss_limit_mb=$cap_mb:max_allocation_size_mb=$cap_mb:allocator_may_return_null=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$asan_dir/tests/Capsa/tessel_bad_input_tests" || status=1
  if [ ! -f "$plain_dir/build.ninja" ]; then
    cmake -S "$root" -B "$plain_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" || return 1
  fi
  cmake --build "$plain_dir" --parallel "$jobs" --target tessel_bad_input_tests || return 1
  (ulimit -v $((cap_mb * 1024)) && "$plain_dir/tests/Capsa/tessel_bad_input_tests") || status=1
  return "$status"
}

fuzz_build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESSEL_BUILD_FUZZ=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF "${launcher[@]}" || return 1
  local targets=()
  for corpus in "$root"/tests/fuzz/corpus/*/; do targets+=("fuzz_$(basename "$corpus")"); done
  cmake --build "$fuzz_dir" --parallel "$jobs" --target "${targets[@]}"
}

# Each target reads its corpus and writes what it finds into a scratch folder
# of the build tree, so the checkout stays clean.
fuzz_run() {
  local pids=() readers=()
  for corpus in "$root"/tests/fuzz/corpus/*/; do
    local reader work
    reader="$(basename "$corpus")"
    work="$fuzz_dir/runs/$reader"
    rm -rf "$work" && mkdir -p "$work/found" "$work/crashes"
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$fuzz_dir/tests/fuzz/fuzz_$reader" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/found" "$corpus" >"$work/log" 2>&1 &
    pids+=($!)
    readers+=("$reader")
  done
  local i all=0
  for i in "${!pids[@]}"; do
    local status=0 work="$fuzz_dir/runs/${readers[$i]}"
    wait "${pids[$i]}" || status=$?
    local runs
    runs="$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')"
    if [ "$status" -ne 0 ]; then
      echo "---- fuzz_${readers[$i]} failed (exit $status); last lines of $work/log:"
      tail -n 60 "$work/log"
      ls "$work/crashes"
      all=1
    fi
    note "fuzz ${readers[$i]}" "$status" "${runs:-0} runs in ${fuzz_seconds} s"
  done
  return "$all"
}

# Eight threads of const queries on one mesh. The task library is not
# instrumented, so its hand-offs between its own workers would be reported:
# TESSEL_TASK_THREADS=1 keeps each parallel loop on the thread that runs it,
# and scripts/tsan.supp ignores what the task library does inside itself.
tsan_reads() {
  local flags="-fsanitize=thread -fno-omit-frame-pointer -g1"
  CC=gcc CXX=g++ cmake -S "$root" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESSEL_BUILD_BENCH=OFF "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" || return 1
  cmake --build "$tsan_dir" --parallel "$jobs" --target tessel_concurrent_read_tests || return 1
  local log="$tsan_dir/tsan.log"
  TESSEL_TASK_THREADS=1 \
    TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    timeout 600 "$tsan_dir/tests/core/tessel_concurrent_read_tests" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  if grep -q "WARNING: ThreadSanitizer" "$log"; then status=1; fi
  tsan_line="$(grep -E '^\[  PASSED  \]|^\[  FAILED  \]' "$log" | head -1)"
  return "$status"
}

start=$SECONDS
asan_line=""
asan_tests
note "sanitizer tests" $? "${asan_line:-no ctest summary} ($((SECONDS - start)) s)"

start=$SECONDS
bad_input_table
note "bad-input table" $? "ASan and plain runs under a ${TESSEL_TABLE_MB:-4096} MB cap ($((SECONDS - start)) s)"

start=$SECONDS
if fuzz_build; then
  note "fuzz build" 0 "$((SECONDS - start)) s"
  fuzz_run
else
  note "fuzz build" 1 "$((SECONDS - start)) s"
fi

start=$SECONDS
tsan_line=""
tsan_reads
note "thread sanitizer reads" $? "${tsan_line:-no test summary} ($((SECONDS - start)) s)"

printf '%s\n' "${summary[@]}"
exit "$failed"
