#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) on a copy
# of its seed corpus. Fails on any crash, sanitizer report, leak, hang (10 s) or memory
# blow-up (2 GB). What a failing run found is left in build-fuzz/findings/TARGET/; keep the
# input under fuzz/regressions/TARGET/ once it is fixed, so the tests replay it.
# Set QM_FUZZ_TARGETS to run only some targets, e.g. QM_FUZZ_TARGETS="jpeg png".
# Each target runs twice on the same corpus, the two runs sharing SECONDS. The first two
# thirds start from a fixed seed (QM_FUZZ_SEED, default 1): the gate walks the same inputs
# each time, and a finding comes back when it is run again. The last third starts from a
# seed taken from the commit (the low 31 bits of its hash; QM_FUZZ_SEED2 to choose one), so
# that successive commits explore further. Both seeds are printed, and a finding in either
# run fails the stage; rerun a finding with its seed to see it again.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
seed=${QM_FUZZ_SEED:-1}
if [ -n "${QM_FUZZ_SEED2:-}" ]; then
    seed2=$QM_FUZZ_SEED2
elif commit=$(git rev-parse --verify -q HEAD 2>/dev/null); then
    seed2=$(( 16#${commit:0:8} & 0x7fffffff ))
else
    seed2=$seed
fi
# libFuzzer takes 0 as "choose a seed", which would not be printed.
[ "$seed2" -ne 0 ] || seed2=1
fixed_seconds=$(( seconds - seconds / 3 ))
explore_seconds=$(( seconds / 3 ))
echo "== fuzz seeds: $seed for ${fixed_seconds}s (fixed), $seed2 for ${explore_seconds}s (from the commit)"
build=${QM_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_FUZZ=ON \
    -DQM_BUILD_APP=OFF -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF > "$build/configure.log" \
    || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target fuzzers > "$build/build.log" 2>&1 \
    || { tail -50 "$build/build.log"; exit 1; }

targets=${QM_FUZZ_TARGETS:-$(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}
failed=()
for target in $targets; do
    work="$build/work/$target"
    findings="$build/findings/$target"
    rm -rf "$work" "$findings"
    mkdir -p "$work" "$findings"
    if [ -d "fuzz/corpus/$target" ]; then
        cp fuzz/corpus/"$target"/* "$work"/
    fi
    # Known crashers are seeds too: a fix that regresses is found at once.
    if [ -d "fuzz/regressions/$target" ]; then
        cp fuzz/regressions/"$target"/* "$work"/ 2>/dev/null || true
    fi
    # The image record decoders allocate at most 16 MiB for pixels, and libpng two rows of
    # at most 8 MiB and chunks of at most 8 MiB in the fuzzing build: a larger allocation
    # is a finding.
    limits=()
    case "$target" in
        pdb|record) limits=(-malloc_limit_mb=24) ;;
        png) limits=(-malloc_limit_mb=64) ;;
    esac
    for run in fixed explore; do
        if [ "$run" = fixed ]; then run_seed=$seed; run_seconds=$fixed_seconds; else run_seed=$seed2; run_seconds=$explore_seconds; fi
        [ "$run_seconds" -gt 0 ] || continue
        echo "== fuzz_$target for ${run_seconds}s, seed $run_seed ($run)"
        log="$findings/fuzz-$run.log"
        if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
            LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan_suppressions.txt" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "$build/fuzz/fuzz_$target" "$work" -max_total_time="$run_seconds" -seed="$run_seed" -timeout=10 -rss_limit_mb=2048 "${limits[@]}" \
            -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$findings/" > "$log" 2>&1; then
            grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$log" | tail -2 | sed "s/^/   /"
        else
            echo "   FAILED with seed $run_seed; last lines of $log:"
            tail -40 "$log" | sed "s/^/   /"
            failed+=("$target (seed $run_seed)")
            break
        fi
    done
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzzing found problems in: ${failed[*]} (inputs in $build/findings/)"
    exit 1
fi
echo "== fuzzing passed"
