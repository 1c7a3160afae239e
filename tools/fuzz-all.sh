#!/bin/bash
# Runs every fuzz target (tools/fuzz) for a given time, a few at a time, then replays every
# input the fuzzers kept (queue, crashes, hangs) through the sanitizer build's fuzz-replay
# and prints one line per target: CPU time, executions, edges covered, findings.
#
#   tools/fuzz-all.sh [--build DIR] [--replay-build DIR] [--minutes N] [--jobs N]
#                     [--out DIR] [--engine afl|libfuzzer] [--replay-only]
#                     [--cpu-minutes N] [--memory MB] [TARGET...]
#
# --build        the fuzzing build (-DFOLVANE_FUZZ=ON; default build-afl, made with
#                CC=afl-gcc CXX=afl-g++, see tools/fuzz/CMakeLists.txt)
# --replay-build the sanitizer build holding fuzz-replay (default build)
# --minutes      run time of each target (default 60)
# --jobs         targets fuzzed at once, one core each (default 4)
# --out          where the fuzzers keep their state (default fuzz-out); a second run
#                resumes from it
# --memory       AFL++'s address-space limit of the target in MB (default none, which a
#                sanitizer build needs; a build without sanitizers can take 1200, so that an
#                input that makes it take more than a gigabyte shows up as a crash)
# --cpu-minutes  run each target again and again (runs of --minutes each) until the
#                processor time of all its runs so far, this one's and earlier ones', reaches
#                N minutes; on a shared machine the fuzzers at nice 19 get what the rest
#                leaves, so wall time says little
# Targets with a dictionary (tools/fuzz/dict/TARGET.dict) get it (-x, or -dict= for libFuzzer).
# Findings go to OUT/TARGET/findings/, ready to be minimised and kept under
# tools/fuzz/regress/TARGET/. Every fuzzer runs at nice 19.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-afl
replay_build=$here/build
minutes=60
jobs=4
out=$here/fuzz-out
engine=afl
replay_only=0
cpu_minutes=0
memory=none
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(realpath "$2"); shift 2 ;;
    --replay-build) replay_build=$(realpath "$2"); shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --engine) engine=$2; shift 2 ;;
    --replay-only) replay_only=1; shift ;;
    --cpu-minutes) cpu_minutes=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
replay=$replay_build/bin/fuzz-replay
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <("$replay" --list)
fi
mkdir -p "$out"
seconds=$((minutes * 60))
# The fuzzers' own sanitizer settings: abort so AFL++ sees the crash, 1 GB of memory at most.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:hard_rss_limit_mb=1024:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1

run_target() {
  local t=$1 program=$build/bin/$1-fuzz
  local seeds=$here/tools/fuzz/corpus/$t
  if [ ! -x "$program" ]; then
    echo "$t: no fuzz program $program (build it with ninja -C $build $t-fuzz)" >&2
    return
  fi
  mkdir -p "$out/$t"
  # One scratch folder for all the runs of the target (parsers that read from a path).
  export FOLVANE_FUZZ_SCRATCH=$out/$t/scratch
  if [ "$engine" = libfuzzer ]; then
    mkdir -p "$out/$t/queue" "$out/$t/findings"
    local dict=()
    [ -f "$here/tools/fuzz/dict/$t.dict" ] && dict=(-dict="$here/tools/fuzz/dict/$t.dict")
    nice -n 19 /usr/bin/time -a -o "$out/$t/cpu" -f '%U %S' "$program" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=60 \
      -artifact_prefix="$out/$t/findings/" "$out/$t/queue" "$seeds" > "$out/$t/fuzz.log" 2>&1
  else
    local input=$seeds dict=()
    [ -d "$out/$t/default/queue" ] && input=-   # resume
    # The text formats' keywords, which random mutation seldom puts together.
    [ -f "$here/tools/fuzz/dict/$t.dict" ] && dict=(-x "$here/tools/fuzz/dict/$t.dict")
    # AFL++'s own time-out is short so that slow inputs show up; every one it keeps as a
    # hang is replayed below against the real limit of 60 s.
    nice -n 19 /usr/bin/time -a -o "$out/$t/cpu" -f '%U %S' afl-fuzz -i "$input" -o "$out/$t" "${dict[@]}" -m "$memory" -t 10000+ -V "$seconds" \
      -- "$program" @@ > "$out/$t/fuzz.log" 2>&1
  fi
}

# Processor seconds of every run of a target so far.
cpu_seconds() {
  awk '/^[0-9.]+ [0-9.]+$/{sum += $1 + $2} END{printf "%d", sum}' "$out/$1/cpu" 2>/dev/null || echo 0
}

run_target_budget() {
  local t=$1 before after
  if [ "$cpu_minutes" -le 0 ]; then
    run_target "$t"
    return
  fi
  while [ "$(cpu_seconds "$t")" -lt $((cpu_minutes * 60)) ]; do
    before=$(cpu_seconds "$t")
    run_target "$t"
    after=$(cpu_seconds "$t")
    # A run that used no processor time did not start (no program, a bad state).
    if [ $((after - before)) -lt 2 ]; then
      echo "$t: a run used no processor time; see $out/$t/fuzz.log" >&2
      return
    fi
  done
}

if [ $replay_only -eq 0 ]; then
  running=0
  for t in "${targets[@]}"; do
    run_target_budget "$t" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
fi

# Replays under the sanitizer build: a saved input that fails there is a finding.
export ASAN_OPTIONS=detect_leaks=1:hard_rss_limit_mb=1024
export FOLVANE_FUZZ_TIMEOUT=60
# cpu_s: processor time of the fuzzer and its target processes over every run so far;
# wall_s: the fuzzer's own run time (of the last run).
printf '%-10s %8s %8s %10s %7s %9s %s\n' target cpu_s wall_s execs edges findings fuzzer
for t in "${targets[@]}"; do
  dir=$out/$t
  [ -d "$dir" ] || continue
  mkdir -p "$dir/findings"
  stats=$dir/default/fuzzer_stats
  wall=- execs=- edges=-
  cpu=$(awk '/^[0-9.]+ [0-9.]+$/{sum += $1 + $2} END{printf "%d", sum}' "$dir/cpu" 2>/dev/null)
  if [ -f "$stats" ]; then
    wall=$(awk -F' *: *' '$1=="run_time"{print $2}' "$stats")
    execs=$(awk -F' *: *' '$1=="execs_done"{print $2}' "$stats")
    edges=$(awk -F' *: *' '$1=="edges_found"{print $2}' "$stats")
  elif [ -f "$dir/fuzz.log" ]; then
    execs=$(grep -o '#[0-9]*' "$dir/fuzz.log" | tail -1 | tr -d '#')
    edges=$(grep -o 'cov: [0-9]*' "$dir/fuzz.log" | tail -1 | cut -d' ' -f2)
  fi
  failed=0
  if [ ! -x "$replay" ]; then
    # Without the sanitizer build every input would count as a finding.
    failed="no-replay"
    kept=()
  else
    mapfile -t kept < <(find "$dir" -type d \( -name queue -o -name crashes -o -name hangs \))
    # All at once first; one by one only when something fails.
    if [ ${#kept[@]} -gt 0 ] && timeout 3600 "$replay" "$t" "${kept[@]}" > "$dir/replay.log" 2>&1; then
      kept=()
    fi
    [ ${#kept[@]} -gt 0 ] && while IFS= read -r -d '' input; do
      if ! timeout 120 "$replay" "$t" "$input" > "$dir/replay.log" 2>&1; then
        failed=$((failed + 1))
        cp "$input" "$dir/findings/"
        { echo "== $input"; tail -30 "$dir/replay.log"; } >> "$dir/findings/REPORTS.txt"
      fi
    done < <(find "${kept[@]}" -type f ! -name 'README.txt' -print0 2>/dev/null)
  fi
  crashes=$(find "$dir" -path '*/crashes/*' -type f ! -name README.txt 2>/dev/null | wc -l)
  hangs=$(find "$dir" -path '*/hangs/*' -type f 2>/dev/null | wc -l)
  printf '%-10s %8s %8s %10s %7s %9s %s\n' "$t" "${cpu:--}" "$wall" "$execs" "$edges" "$failed" \
    "(fuzzer: $crashes crashes, $hangs slow inputs)"
done
