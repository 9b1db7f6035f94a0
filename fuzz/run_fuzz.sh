#!/usr/bin/env bash
# run_fuzz.sh - replays the seeds of every fuzz target, then fuzzes each one
# for a bounded time. Exits non-zero on any crash, sanitizer report, leak,
# broken invariant (the harness aborts), time-out or memory blow-up, and
# prints where the input that caused it was saved.
#
#   bash fuzz/run_fuzz.sh [BUILD_DIR]
#
# Without BUILD_DIR the targets are configured (clang, -DQVX_FUZZ=ON) and
# built into build-fuzz/ first; with it, the fuzz_* programs already in
# BUILD_DIR/bin are used as they are.
#
# Environment:
#   FUZZ_SECONDS   fuzzing time per target, default 30 (0: replay only)
#   FUZZ_TARGETS   short names to run (e.g. "tga gif"), default every target
#   FUZZ_JOBS      libFuzzer processes per target (-fork=N), default 1
#   FUZZ_MAX_LEN   -max_len while fuzzing, default 65536
#   CORPUS_DIR     the real files, default ../shared/corpus beside the repository
#
# A dictionary fuzz/dicts/<short>.dict is passed to fuzz_<short> while fuzzing.
# Seeds of target fuzz_<short>: the inputs in CORPUS_DIR/<short>/ (not the
# reference decodings), the files in fuzz/seeds/<short>/ and the regression
# cases in fuzz/crashers/<short>/, plus truncated copies of each (17, 18, 64
# bytes, half, all but the last byte), made at run time.
#   FUZZ_PARALLEL  targets run at once, default nproc / FUZZ_JOBS
# Total time: about (number of targets / FUZZ_PARALLEL) x (replay + FUZZ_SECONDS),
# plus the build.
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
FUZZ_JOBS=${FUZZ_JOBS:-1}
FUZZ_MAX_LEN=${FUZZ_MAX_LEN:-65536}
CORPUS_DIR=${CORPUS_DIR:-$ROOT/../shared/corpus}
TIMEOUT=10
RSS_MB=2048

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

started=$SECONDS
say() { printf 'run_fuzz: %s\n' "$*"; }

# ------------------------------------------------------------------ build
if [ $# -ge 1 ]; then
    BUILD=$(cd "$1" && pwd) || { say "no build folder $1"; exit 2; }
else
    BUILD=$ROOT/build-fuzz
    say "building the fuzz targets in $BUILD"
    if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
            -DQVX_FUZZ=ON -DQVX_TESTS=OFF >"$BUILD.configure.log" 2>&1; then
        cat "$BUILD.configure.log"
        say "configure failed"
        exit 2
    fi
    rm -f "$BUILD.configure.log"
    if ! ninja -C "$BUILD" fuzz_all; then
        say "build failed"
        exit 2
    fi
fi

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
    for s in $FUZZ_TARGETS; do targets+=("$BUILD/bin/fuzz_$s"); done
else
    for t in "$BUILD"/bin/fuzz_*; do [ -x "$t" ] && targets+=("$t"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
    say "no fuzz targets in $BUILD/bin"
    exit 2
fi

# --------------------------------------------------------------- folders
if [ -w /dev/shm ]; then tmpbase=/dev/shm; else tmpbase=${TMPDIR:-/tmp}; fi
WORK=$(mktemp -d "$tmpbase/run_fuzz.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
# The harness makes its private folders in here, so that even the folders of
# a process that died are removed at the end.
export QVX_FUZZ_TMPROOT=$WORK

ARTIFACTS=$BUILD/fuzz-artifacts
LOGS=$BUILD/fuzz-logs
mkdir -p "$ARTIFACTS" "$LOGS"

# Copies the seeds of one target into $2, with truncated copies of each.
make_seeds() {
    local short=$1 dest=$2 f name size n
    mkdir -p "$dest"
    for f in "$CORPUS_DIR/$short"/* "$ROOT/fuzz/seeds/$short"/* "$ROOT/fuzz/crashers/$short"/*; do
        [ -f "$f" ] || continue
        case $f in *.ref.*|*.ref-*|*/README*) continue ;; esac
        name=$(basename "$f")
        cp "$f" "$dest/$name"
        size=$(stat -c %s "$f")
        for n in 17 18 64 $((size / 2)) $((size - 1)); do
            if [ "$n" -gt 0 ] && [ "$n" -lt "$size" ]; then
                head -c "$n" "$f" >"$dest/$name.cut$n"
            fi
        done
    done
}

# A log shows a finding when it holds a sanitizer or harness report.
log_has_finding() {
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|==fuzz_filter==|SUMMARY: ' "$1"
}

report_failure() {
    local short=$1 stage=$2 log=$3 art=$4
    say "FAILED: fuzz_$short ($stage)"
    echo "----- last lines of $log"
    tail -n 60 "$log"
    echo "-----"
    local found=0 a
    for a in "$art"/*; do
        [ -f "$a" ] || continue
        found=1
        say "input that failed: $a"
        say "reproduce: $BUILD/bin/fuzz_$short $a"
    done
    if [ $found -eq 0 ]; then
        # A replayed seed: libFuzzer names it but saves nothing; keep a copy,
        # since the seed folder is temporary.
        local last
        last=$(grep -E '^Running: ' "$log" | tail -n 1 | sed 's/^Running: //')
        if [ -n "$last" ] && [ -f "$last" ]; then
            cp "$last" "$art/seed-$(basename "$last")"
            say "input that failed: $art/seed-$(basename "$last")"
            say "reproduce: $BUILD/bin/fuzz_$short $art/seed-$(basename "$last")"
        fi
    fi
    say "artifacts: $art"
}

# One target from start to end: replay, then fuzz. Prints its lines into
# $LOGS/<short>.summary and leaves <short>.ok when it passed.
run_target() {
    local target=$1 short=${1##*/fuzz_} art seeds ok files log rc t0 corpus fork last runs cov
    if [ ! -x "$target" ]; then
        say "no fuzz target $target"
        return 1
    fi
    art=$ARTIFACTS/$short
    rm -rf "$art"
    mkdir -p "$art"
    seeds=$WORK/seeds/$short
    make_seeds "$short" "$seeds"
    ok=1

    # (a) replay every seed once.
    files=("$seeds"/*)
    log=$LOGS/$short.replay.log
    if [ -e "${files[0]}" ]; then
        t0=$SECONDS
        "$target" -timeout=$TIMEOUT -rss_limit_mb=$RSS_MB -artifact_prefix="$art/" "${files[@]}" >"$log" 2>&1
        rc=$?
        if [ $rc -ne 0 ] || log_has_finding "$log"; then
            report_failure "$short" "replay of the seeds, exit status $rc" "$log" "$art"
            ok=0
        else
            say "fuzz_$short: replayed ${#files[@]} seeds in $((SECONDS - t0)) s"
        fi
    else
        say "fuzz_$short: no seeds (no $CORPUS_DIR/$short, no fuzz/seeds/$short)"
    fi

    # (b) fuzz for a bounded time from a fresh copy of the seeds.
    if [ $ok -eq 1 ] && [ "$FUZZ_SECONDS" -gt 0 ]; then
        corpus=$WORK/corpus/$short
        mkdir -p "$corpus"
        cp -r "$seeds"/. "$corpus"/ 2>/dev/null
        log=$LOGS/$short.fuzz.log
        fork=()
        [ "$FUZZ_JOBS" -gt 1 ] && fork=(-fork="$FUZZ_JOBS")
        # A target's dictionary of format tokens, when it has one.
        [ -f "$ROOT/fuzz/dicts/$short.dict" ] && fork+=(-dict="$ROOT/fuzz/dicts/$short.dict")
        t0=$SECONDS
        "$target" "${fork[@]}" -max_total_time="$FUZZ_SECONDS" -timeout=$TIMEOUT -rss_limit_mb=$RSS_MB \
            -max_len="$FUZZ_MAX_LEN" -artifact_prefix="$art/" -print_final_stats=1 "$corpus" >"$log" 2>&1
        rc=$?
        if [ $rc -ne 0 ] || log_has_finding "$log"; then
            report_failure "$short" "fuzzing, exit status $rc" "$log" "$art"
            ok=0
        else
            # The last status line: "#RUNS<tab>DONE cov: N ..." or, in fork
            # mode, "#RUNS: cov: N ...".
            last=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1)
            runs=$(printf '%s' "$last" | grep -oE '^#[0-9]+' | tr -d '#')
            cov=$(printf '%s' "$last" | grep -oE 'cov: [0-9]+')
            say "fuzz_$short: fuzzed $((SECONDS - t0)) s, ${runs:-?} runs, ${cov:-cov: ?}, $(ls "$corpus" | wc -l) corpus files"
        fi
    fi

    [ $ok -eq 1 ] || return 1
    rmdir "$art" 2>/dev/null
    return 0
}

# The targets run side by side, FUZZ_PARALLEL at a time (default one per
# core, counting FUZZ_JOBS processes per target); each one's lines are printed
# together when it ends.
parallel=${FUZZ_PARALLEL:-$(( $(nproc) / FUZZ_JOBS ))}
[ "$parallel" -ge 1 ] || parallel=1
mkdir -p "$WORK/status"
running=0
for target in "${targets[@]}"; do
    short=${target##*/fuzz_}
    (
        if run_target "$target" >"$WORK/status/$short.out" 2>&1; then
            touch "$WORK/status/$short.ok"
        fi
        cat "$WORK/status/$short.out"
    ) &
    running=$((running + 1))
    if [ $running -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

passed=0
failed=0
for target in "${targets[@]}"; do
    short=${target##*/fuzz_}
    if [ -e "$WORK/status/$short.ok" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

say "done in $((SECONDS - started)) s; logs in $LOGS"
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
