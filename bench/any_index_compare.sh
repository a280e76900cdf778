#!/usr/bin/env bash
# abonentary-find any with its index cache against SQLite FTS5, both as whole
# processes in the same run (medians of RUNS runs; wall and CPU milliseconds, and
# peak memory in megabytes, as GNU time counts it):
#   any --count     `any иванов --count` with the indexes present, against the
#                   sqlite3 program counting the same prefix in an FTS5 table
#                   (unicode61, prefix indexes) of the town table's text columns
#   build           the first `any` with an empty cache (building the indexes of
#                   the three directory tables) against unpacking the archive that
#                   holds them, and against building the FTS5 table
#   size            the index files against the tables they index, and the FTS5 file
#   start           the helper that runs `any` doing nothing (Qt loaded) against the
#                   sqlite3 program doing nothing: the floor under every `any` above
#   keystrokes      with KEYSTROKES naming the keystroke_bench binary: the window's
#                   search box answering "и", "52", "иванов", "иванов и", "лен 12" over the
#                   mapped indexes, timed from the keystroke (its pause included: first
#                   result, median; the search alone; memory above the idle window) beside
#                   the FTS5 count of the same words and a plain scan of the index's digits
#
#   [RUNS=5] [WORD=иванов] [BUILD=0] [KEYSTROKES=build/bench/keystroke_bench] \
#       bench/any_index_compare.sh FIND EXTRACT DIR...
# FIND: the abonentary-find binary; EXTRACT: the tests' fault_helper (its
# `extract ARCHIVE DIR` unpacks as the program does); DIR: a folder holding a
# basa.kvb, as `abonentary-pack --sample DIR --town-rows N` makes one. BUILD=0 leaves
# out the builds timed again and again (minutes at ten million rows).
set -euo pipefail

runs=${RUNS:-5}
word=${WORD:-иванов}
build=${BUILD:-1}
keystrokes=${KEYSTROKES:-}
if [[ $# -lt 3 ]]; then
    echo "usage: $0 FIND EXTRACT DIR..." >&2
    exit 2
fi
find_tool=$1
extract=$2
shift 2
command -v sqlite3 >/dev/null || { echo "$0: the sqlite3 program is not installed" >&2; exit 2; }

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "wall cpu" milliseconds of one run, output thrown away.
if perf stat -x, -e task-clock true >/dev/null 2>&1; then
    cpu_of() { perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.1f", $1 }'; }
else
    cpu_of() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", ($1 + $2) * 1000 }'; }
fi
# Wall milliseconds of one run on its own, then its CPU milliseconds from a second, counted run; $setup before each.
timed() {
    local start end cpu
    eval "$setup"
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    eval "$setup"
    cpu=$(cpu_of "$@" || true)
    awk -v s="$start" -v e="$end" -v c="$cpu" 'BEGIN { printf "%.1f %s\n", (e - s) * 1000, c }'
}
peak_mb() {
    { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null || true; } | tail -n 1 | awk '{ printf "%.0f", $1 / 1024 }'
}
row() {
    printf '  %-26s %12s %12s %8s\n' "$1" "$2" "$3" "$(awk -v x="$2" -v y="$3" 'BEGIN { printf "%.2f", x / y }')"
}

# Medians of wall, CPU and peak memory of two commands run in turn; $setup runs before each of the first's runs.
compare() {
    local label=$1 i
    setup=$2
    shift 2
    local split
    for ((split = 1; split <= $#; split++)); do [[ ${!split} == -- ]] && break; done
    local -a ours=("${@:1:split-1}") theirs=("${@:split+1}")
    local -a aw=() ac=() bw=() bc=()
    for ((i = 0; i < runs; i++)); do
        read -r w c < <(timed "${ours[@]}")
        aw+=("$w") ac+=("$c")
        read -r w c < <(setup=: timed "${theirs[@]}")
        bw+=("$w") bc+=("$c")
    done
    local am bm
    eval "$setup"
    am=$(peak_mb "${ours[@]}")
    bm=$(peak_mb "${theirs[@]}")
    row "$label, wall ms" "$(printf '%s\n' "${aw[@]}" | median)" "$(printf '%s\n' "${bw[@]}" | median)"
    row "$label, cpu ms" "$(printf '%s\n' "${ac[@]}" | median)" "$(printf '%s\n' "${bc[@]}" | median)"
    row "$label, peak MB" "$am" "$bm"
}

for dir in "$@"; do
    [[ -f $dir/basa.kvb ]] || { echo "$0: no basa.kvb in $dir" >&2; exit 2; }
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    tables=$scratch/tables
    mkdir -p "$tables"
    "$extract" extract "$dir/basa.kvb" "$tables" >/dev/null
    [[ -f $dir/basamy.db ]] && cp "$dir/basamy.db" "$tables/"
    export XDG_CACHE_HOME=$scratch/cache
    index_dir=$XDG_CACHE_HOME/abonentary/search

    fts=$scratch/fts.db
    fts_start=$EPOCHREALTIME
    sqlite3 "$fts" "ATTACH '$tables/gphones.db' AS g;
        CREATE VIRTUAL TABLE f USING fts5(Fio, Ul, Dom, tokenize = 'unicode61', prefix = '2 3 4');
        INSERT INTO f(rowid, Fio, Ul, Dom) SELECT rowid, Fio, Ul, Dom FROM g.gphones;"
    fts_ms=$(awk -v s="$fts_start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (e - s) * 1000 }')

    rows=$(sqlite3 -readonly "$tables/gphones.db" 'SELECT count(*) FROM gphones')
    echo "$dir ($rows town rows; the town block of any, then FTS5's count:" \
        "$("$find_tool" -C "$tables" any "$word" --count | head -n 1)," \
        "$(sqlite3 -readonly "$fts" "SELECT count(*) FROM f WHERE f MATCH '$word*'"))"
    printf '  %-26s %12s %12s %8s\n' "" "ours" "yardstick" "ratio"

    compare "any --count (vs FTS5)" ":" "$find_tool" -C "$tables" any "$word" --count -- \
        sqlite3 -readonly "$fts" "SELECT count(*) FROM f WHERE f MATCH '$word*'"
    helper=$(dirname "$(readlink -f "$find_tool")")/../libexec/abonentary/abonentary-find-any
    [[ -x $helper ]] && compare "start (vs sqlite3 start)" ":" "$helper" -- sqlite3 :memory: "SELECT 1"
    if [[ -n $keystrokes ]]; then
        ABONENTARY_BENCH_DIR=$tables ABONENTARY_BENCH_FTS=$fts "$keystrokes"
    fi
    if [[ $build == 0 ]]; then
        rm -rf "$scratch"
        trap - EXIT
        continue
    fi
    mkdir -p "$scratch/unpacked"
    compare "index build (vs unpack)" "rm -rf '$index_dir'" "$find_tool" -C "$tables" any "$word" --count -- \
        "$extract" extract "$dir/basa.kvb" "$scratch/unpacked"
    read -r build_ms _ < <(setup="rm -rf '$index_dir'" timed "$find_tool" -C "$tables" any "$word" --count)
    row "index build (vs FTS5 build), wall ms" "$build_ms" "$fts_ms"

    index_bytes=$(cat "$index_dir"/gphones.db.*.index | wc -c)
    table_bytes=$(stat -c %s "$tables/gphones.db")
    row "town index size (vs table), MB" "$(awk -v b="$index_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')" \
        "$(awk -v b="$table_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')"
    row "town index size (vs FTS5), MB" "$(awk -v b="$index_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')" \
        "$(stat -c %s "$fts" | awk '{ printf "%.1f", $1 / 1048576 }')"
    rm -rf "$scratch"
    trap - EXIT
done
