#!/usr/bin/env bash
# Whole-process speed and memory of polyref against cat, a read/write copy of a file as large as
# polyref's output, and beta2uni on the Beta Code twin of the same document.
#
#   bench/compare.sh            build the release preset, generate the inputs, measure, report
#
# Settings (environment):
#   POLYREF_BENCH_DATA     scratch directory for inputs and outputs (default build/release/bench/data)
#   POLYREF_BENCH_RUNS     timed rounds (default 15)
#   POLYREF_BENCH_WARMUP   untimed rounds first (default 3)
#   POLYREF_BENCH_ENGINE   0 skips the in-memory engine benchmark at the end (default 1)
#   POLYREF_BENCH_INPUTS   which inputs to time (default "plain-256M greek-64M dense-64M")
#   POLYREF_BENCH_POLYREF  an already built polyref to time instead (e.g. a copy of an older build)
#
# The commands of one input run interleaved (bench/interleave.py): each round runs every command
# once, in a rotating order. Reported: median wall and CPU (user + system) times with min-max,
# their ratios, and the peak resident set size of polyref (/usr/bin/time, largest of 3 runs).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build/release
data=${POLYREF_BENCH_DATA:-$build/bench/data}
runs=${POLYREF_BENCH_RUNS:-15}
warmup=${POLYREF_BENCH_WARMUP:-3}
run_engine=${POLYREF_BENCH_ENGINE:-1}
selected=${POLYREF_BENCH_INPUTS:-plain-256M greek-64M dense-64M}

for tool in python3 dd /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "compare.sh: $tool is missing" >&2
        exit 1
    fi
done
have_beta2uni=0
if command -v beta2uni >/dev/null; then have_beta2uni=1; else echo "compare.sh: beta2uni not found (Debian package unibetacode): not timed" >&2; fi
have_unix2dos=0
if command -v unix2dos >/dev/null; then have_unix2dos=1; fi

echo "== Building the release preset"
(cd "$repo" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j3 --target polyref make_corpus engine_benchmark)
polyref=${POLYREF_BENCH_POLYREF:-$build/polyref}
make_corpus=$build/bench/make_corpus

mkdir -p "$data"
echo "== Machine: $(nproc) CPUs; $(uptime)"

for name in $selected; do
    kind=${name%-*}
    size=${name##*-}
    file=$data/$name.txt
    beta=$data/$name.beta
    # Generated again only when missing or older than the generator.
    if [[ ! -f $file || $make_corpus -nt $file ]]; then
        "$make_corpus" "$kind" "$size" "$file"
    fi
    if [[ $kind != plain && (! -f $beta || $make_corpus -nt $beta) ]]; then
        "$make_corpus" --beta-code "$kind" "$size" "$beta"
    fi
    # Every input must convert cleanly, or the timings would measure an early stop.
    if ! "$polyref" "$file" </dev/null 2>"$data/$name.err"; then
        echo "compare.sh: polyref failed on $file:" >&2
        cat "$data/$name.err" >&2
        exit 1
    fi
    echo "$name: $(stat -c %s "$file") bytes -> $(stat -c %s "$data/$name.html") bytes, converts cleanly"
    # A file as large as polyref's output: copying it is the cost of reading and writing that much.
    cp "$data/$name.html" "$data/$name.output-sized"

    commands=$(python3 - "$polyref" "$data" "$name" "$kind" "$have_beta2uni" "$have_unix2dos" <<'PY'
import json, sys
polyref, data, name, kind, have_beta2uni, have_unix2dos = sys.argv[1:]
base = f"{data}/{name}"
commands = [
    {"name": "polyref", "argv": [polyref, f"{base}.txt"]},
    {"name": "cat", "argv": ["cat", f"{base}.txt"], "stdout": f"{base}.cat.out"},
    {"name": "copy", "argv": ["dd", f"if={base}.output-sized", f"of={base}.copy.out", "bs=128K",
                              "status=none"]},
    # The same copy over its previous output in place, as polyref writes: no blocks are freed
    # and allocated again.
    {"name": "copy-in-place", "argv": ["dd", f"if={base}.output-sized", f"of={base}.inplace.out",
                                       "bs=128K", "conv=notrunc", "status=none"]},
]
if kind != "plain" and have_beta2uni == "1":
    commands.append({"name": "beta2uni", "argv": ["beta2uni", "-i", f"{base}.beta", "-o",
                                                  f"{base}.beta2uni.out"]})
if kind == "plain" and have_unix2dos == "1":
    commands.append({"name": "unix2dos", "argv": ["unix2dos", "-q", "-n", f"{base}.txt",
                                                  f"{base}.unix2dos.out"]})
print(json.dumps(commands))
PY
)
    echo "{\"warmup\": $warmup, \"runs\": $runs, \"commands\": $commands}" >"$data/$name.plan.json"
    echo
    echo "== $name: ${warmup} warmup + ${runs} interleaved rounds; before: $(uptime)"
    python3 "$repo/bench/interleave.py" "$data/$name.plan.json" "$data/$name.json"
    echo "   after: $(uptime)"
    peak=0
    for _ in 1 2 3; do
        /usr/bin/time -f %M -o "$data/$name.rss" "$polyref" "$file" </dev/null 2>/dev/null
        value=$(tail -n 1 "$data/$name.rss")
        if ((value > peak)); then peak=$value; fi
    done
    echo "$peak" >"$data/$name.peak-rss"
    if [[ $kind == plain && $have_unix2dos == 1 ]]; then
        # Without passages the conversion is exactly the line-end conversion.
        if ! cmp -s "$data/$name.html" "$data/$name.unix2dos.out"; then
            echo "compare.sh: polyref and unix2dos outputs differ on $name" >&2
            exit 1
        fi
        echo "$name: polyref output is identical to unix2dos output"
    fi
done

echo
echo "== Summary (medians, min-max in brackets)"
python3 - "$data" $selected <<'PY'
import json, statistics, sys

data, names = sys.argv[1], sys.argv[2:]

def show(values):
    return f"{statistics.median(values):.3f} s [{min(values):.3f}-{max(values):.3f}]"

def verdict(value, limit, at_most=True):
    met = value <= limit if at_most else value >= limit
    return f"(target {'<=' if at_most else '>='} {limit}: {'met' if met else 'MISSED'})"

for name in names:
    with open(f"{data}/{name}.json") as f:
        r = json.load(f)
    med = {c: {k: statistics.median(v[k]) for k in ("wall", "cpu")} for c, v in r.items()}
    kind = name.rsplit("-", 1)[0]
    print(f"{name}:")
    for command, values in r.items():
        print(f"  {command:13} wall {show(values['wall'])}  cpu {show(values['cpu'])}")
    p, cat, copy = med["polyref"], med["cat"], med["copy"]
    wall_copy, cpu_copy = p["wall"] / copy["wall"], p["cpu"] / copy["cpu"]
    wall_cat, cpu_cat = p["wall"] / cat["wall"], p["cpu"] / cat["cpu"]
    if kind == "plain":
        print(f"  polyref/cat: wall {wall_cat:.2f} {verdict(wall_cat, 1.3)}, cpu {cpu_cat:.2f}")
        print(f"  polyref/copy: wall {wall_copy:.2f}, cpu {cpu_copy:.2f}")
    else:
        wall_limit = 1.3 if kind == "greek" else 1.5
        print(f"  polyref/copy: wall {wall_copy:.2f} {verdict(wall_copy, wall_limit)}, cpu {cpu_copy:.2f}"
              + (f" {verdict(cpu_copy, 1.6)}" if kind == "greek" else ""))
        print(f"  polyref/cat: wall {wall_cat:.2f}, cpu {cpu_cat:.2f}")
    in_place = med["copy-in-place"]
    print(f"  polyref/copy-in-place: wall {p['wall'] / in_place['wall']:.2f}, "
          f"cpu {p['cpu'] / in_place['cpu']:.2f}")
    if "beta2uni" in med:
        ratio = med["beta2uni"]["wall"] / p["wall"]
        print(f"  beta2uni/polyref: wall {ratio:.2f} {verdict(ratio, 6.0, at_most=False)}, "
              f"cpu {med['beta2uni']['cpu'] / p['cpu']:.2f}")
    if "unix2dos" in med:
        print(f"  unix2dos/polyref: wall {med['unix2dos']['wall'] / p['wall']:.2f}")
    with open(f"{data}/{name}.peak-rss") as f:
        peak = int(f.read())
    print(f"  polyref peak RSS {peak} KiB = {peak / 1024:.2f} MiB (target < 4 MiB: {'met' if peak < 4096 else 'MISSED'})")
PY

if [[ $run_engine != 0 ]]; then
    echo
    echo "== Engine alone, in memory (4 MiB documents); $(uptime)"
    "$build/bench/engine_benchmark" --benchmark_min_time=1
fi
