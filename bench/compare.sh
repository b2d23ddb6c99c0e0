#!/usr/bin/env bash
# Whole-process speed and memory of polyref against cat and unix2dos on generated inputs.
#
#   bench/compare.sh            build the release preset, generate the inputs, measure, report
#
# Settings (environment):
#   POLYREF_BENCH_DATA     scratch directory for inputs and outputs (default build/release/bench/data)
#   POLYREF_BENCH_RUNS     timed runs per command (default 15)
#   POLYREF_BENCH_WARMUP   untimed runs per command first (default 3)
#   POLYREF_BENCH_ENGINE   0 skips the in-memory engine benchmark at the end (default 1)
#
# Ratios come from the median wall time of each command; the three commands of one input run in a
# single hyperfine invocation, so they share the same machine state as far as possible.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build/release
data=${POLYREF_BENCH_DATA:-$build/bench/data}
runs=${POLYREF_BENCH_RUNS:-15}
warmup=${POLYREF_BENCH_WARMUP:-3}
run_engine=${POLYREF_BENCH_ENGINE:-1}

for tool in hyperfine unix2dos python3 /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "compare.sh: $tool is missing (apt-get install hyperfine dos2unix python3 time)" >&2
        exit 1
    fi
done

echo "== Building the release preset"
(cd "$repo" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target polyref make_corpus engine_benchmark)
polyref=$build/polyref
make_corpus=$build/bench/make_corpus

mkdir -p "$data"

# name kind size: generated again only when missing or older than the generator.
inputs=(
    "plain-256M plain 256M"
    "greek-64M greek 64M"
    "dense-4M dense 4M"
)
echo "== Generating inputs in $data"
for entry in "${inputs[@]}"; do
    read -r name kind size <<<"$entry"
    file=$data/$name.txt
    if [[ ! -f $file || $make_corpus -nt $file ]]; then
        "$make_corpus" "$kind" "$size" "$file"
    fi
    # Every input must convert cleanly, or the timings would measure an early stop.
    if ! "$polyref" "$file" </dev/null 2>"$data/$name.err"; then
        echo "compare.sh: polyref failed on $file:" >&2
        cat "$data/$name.err" >&2
        exit 1
    fi
    echo "$name: $(stat -c %s "$file") bytes -> $(stat -c %s "$data/$name.html") bytes, converts cleanly"
    # A file as large as polyref's output: copying it is the I/O floor of a conversion.
    cp "$data/$name.html" "$data/$name.output-sized"
done

time_file() {
    local name=$1
    local file=$data/$name.txt
    echo
    echo "== $name: polyref, cat, unix2dos and cat of an output-sized file (${warmup} warmup + ${runs} runs each)"
    hyperfine --style basic --warmup "$warmup" --runs "$runs" \
        --export-json "$data/$name.json" \
        -n polyref "'$polyref' '$file' </dev/null" \
        -n cat "cat '$file' > '$data/$name.cat.out'" \
        -n unix2dos "unix2dos -q -n '$file' '$data/$name.unix2dos.out'" \
        -n cat-output-sized "cat '$data/$name.output-sized' > '$data/$name.cat-output-sized.out'"
}

time_file plain-256M
# Without passages the conversion is exactly the line-end conversion: the outputs must agree.
if cmp -s "$data/plain-256M.html" "$data/plain-256M.unix2dos.out"; then
    echo "plain-256M: polyref output is identical to unix2dos output"
else
    echo "compare.sh: polyref and unix2dos outputs differ on plain-256M" >&2
    exit 1
fi
time_file greek-64M

echo
echo "== Peak resident memory of polyref (largest of 3 runs)"
rss_report=$data/rss.txt
: >"$rss_report"
for entry in "${inputs[@]}"; do
    read -r name _ _ <<<"$entry"
    peak=0
    for _ in 1 2 3; do
        /usr/bin/time -f %M -o "$data/$name.rss" "$polyref" "$data/$name.txt" </dev/null 2>/dev/null
        value=$(tail -n 1 "$data/$name.rss")
        if ((value > peak)); then peak=$value; fi
    done
    echo "$name $peak" >>"$rss_report"
done

echo
echo "== Summary"
python3 - "$data" <<'EOF'
import json, statistics, sys

data = sys.argv[1]

def medians(name):
    with open(f"{data}/{name}.json") as f:
        results = json.load(f)["results"]
    return {r["command"]: statistics.median(r["times"]) for r in results}

targets = {
    # input: (most polyref/cat, least unix2dos/polyref)
    "plain-256M": (2.5, 10.0),
    "greek-64M": (8.0, 3.0),
}
for name, (cat_limit, unix2dos_limit) in targets.items():
    m = medians(name)
    over_cat = m["polyref"] / m["cat"]
    under_unix2dos = m["unix2dos"] / m["polyref"]
    print(f"{name}: polyref/cat = {over_cat:.2f} (target <= {cat_limit}: "
          f"{'met' if over_cat <= cat_limit else 'MISSED'}); "
          f"unix2dos/polyref = {under_unix2dos:.2f} (target >= {unix2dos_limit}: "
          f"{'met' if under_unix2dos >= unix2dos_limit else 'MISSED'})")
    floor = m["cat-output-sized"]
    print(f"{name}:   for scale: cat of an output-sized file / cat = {floor / m['cat']:.2f}, "
          f"polyref / cat of an output-sized file = {m['polyref'] / floor:.2f}, "
          f"unix2dos / cat of an output-sized file = {m['unix2dos'] / floor:.2f}")

with open(f"{data}/rss.txt") as f:
    for line in f:
        name, kib = line.split()
        kib = int(kib)
        print(f"{name}: peak RSS {kib} KiB = {kib / 1024:.2f} MiB (target < 4 MiB: "
              f"{'met' if kib < 4096 else 'MISSED'})")
EOF

if [[ $run_engine != 0 ]]; then
    echo
    echo "== Engine alone, in memory (4 MiB documents)"
    "$build/bench/engine_benchmark" --benchmark_min_time=1
fi
