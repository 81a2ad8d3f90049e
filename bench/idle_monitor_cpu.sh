#!/usr/bin/env bash
# CPU use of the real program while it monitors a folder of old files and
# nothing happens: `kirvo2 MONITOR`, headless, with "Advanced Checker" and
# the shell notifications on. Builds the program twice, from a baseline
# commit and from the working tree, and measures both in the same run, in
# turns, so that both meet the same machine.
#
#   bench/idle_monitor_cpu.sh [BASE_COMMIT]      (default: main)
#   bench/idle_monitor_cpu.sh BUILD_DIR --tiny   (the program of BUILD_DIR on
#       both sides, a few files for a second: only shows the script works)
#
# Environment: FILES (10000), SECONDS_PER_RUN (30), ROUNDS (2), JOBS (2),
# BENCH_DIR (build/bench-idle under the working tree).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
tiny=
if [ "${2:-}" = --tiny ]; then
    tiny=$(cd "$1" && pwd)
    files=20 seconds=1 rounds=1 settle=0.5
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    base_commit=$(git -C "$repo" rev-parse HEAD)
else
    base_commit=$(git -C "$repo" rev-parse "${1:-main}")
    files=${FILES:-10000}
    seconds=${SECONDS_PER_RUN:-30}
    rounds=${ROUNDS:-2}
    settle=3
    work=${BENCH_DIR:-$repo/build/bench-idle}
fi
jobs=${JOBS:-2}
mkdir -p "$work"

build() { # source-dir build-dir
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKIRVO_BUILD_TESTS=OFF -DKIRVO_BUILD_BENCHMARKS=OFF \
        >"$2.log" 2>&1 || { cat "$2.log"; exit 1; }
    cmake --build "$2" -j"$jobs" --target kirvo2 >>"$2.log" 2>&1 || { tail -40 "$2.log"; exit 1; }
}

if [ -n "$tiny" ]; then
    mkdir -p "$work/base-build/src/app" "$work/head-build/src/app"
    cp "$tiny/src/app/kirvo2" "$work/base-build/src/app/"
    cp "$tiny/src/app/kirvo2" "$work/head-build/src/app/"
else
    echo "building the baseline ${base_commit:0:12} and the working tree (Release) ..."
    rm -rf "$work/base-src"
    mkdir -p "$work/base-src"
    git -C "$repo" archive "$base_commit" | tar -x -C "$work/base-src"
    build "$work/base-src" "$work/base-build"
    build "$repo" "$work/head-build"
fi

# The folder of old files, a day older than the start of monitoring.
watched="$work/watched"
if [ "$(find "$watched" -maxdepth 1 -type f 2>/dev/null | wc -l)" != "$files" ]; then
    rm -rf "$watched"
    mkdir -p "$watched"
    /usr/bin/python3 - "$watched" "$files" <<'PY'
import os, sys, time
folder, count = sys.argv[1], int(sys.argv[2])
old = time.time() - 86400
for i in range(count):
    path = os.path.join(folder, "old-%05d.dat" % i)
    with open(path, "wb") as f:
        f.write(b"x" * 64)
    os.utime(path, (old, old))
PY
fi

# Each program runs from a folder of its own with its settings in Config
# beside the executable, where the program looks for them.
prepare() { # name build-dir
    local dir="$work/run-$1"
    rm -rf "$dir"
    mkdir -p "$dir/Config"
    cp "$2/src/app/kirvo2" "$dir/kirvo2"
    # On file creation, Advanced Checker, Monitor Shell Activity, the folder.
    printf -- '-1\r\n-1\r\n-1\r\n%s\r\n' "$watched" >"$dir/Config/KirvoDiff.lst"
    : >"$dir/Config/KirvoTask.lst"
    echo "$dir"
}

# CPU seconds used so far by all threads of a process, from the scheduler's
# nanosecond count.
cpu_ns() {
    local total=0 t
    for t in /proc/"$1"/task/*/schedstat; do
        read -r ns _ <"$t" 2>/dev/null || continue
        total=$((total + ns))
    done
    echo "$total"
}

measure() { # run-dir -> percent of one core
    local dir=$1 pid start end t0 t1
    QT_QPA_PLATFORM=offscreen "$dir/kirvo2" MONITOR >"$dir/out.txt" 2>&1 &
    pid=$!
    # Monitoring runs once the start is logged; a few ticks more let it settle.
    for _ in $(seq 100); do
        grep -q "Monitor started" "$dir/Kirvo2.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "Monitor started" "$dir/Kirvo2.log" || { echo "the program did not start monitoring" >&2; kill "$pid"; exit 1; }
    sleep "$settle"
    start=$(cpu_ns "$pid")
    t0=$(date +%s%N)
    sleep "$seconds"
    end=$(cpu_ns "$pid")
    t1=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v c=$((end - start)) -v w=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * c / w }'
}

base_dir=$(prepare base "$work/base-build")
head_dir=$(prepare head "$work/head-build")
echo "idle monitoring of $files old files, ${seconds} s per run, $rounds rounds; CPU in % of one core"
base_all=() head_all=()
for round in $(seq "$rounds"); do
    b=$(measure "$base_dir")
    h=$(measure "$head_dir")
    base_all+=("$b")
    head_all+=("$h")
    echo "round $round: baseline $b %, working tree $h %"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median: baseline ${base_commit:0:12} $(median "${base_all[@]}") %, working tree $(median "${head_all[@]}") %"
