#!/usr/bin/env bash
# abonentary-find against the sqlite3 program doing the same, both as whole
# processes in the same run, on the town table of each DIR (medians of RUNS runs,
# CPU time in milliseconds, user and system, as perf or GNU time count it):
#   all rows     printing every row in table order
#   lookup       a phone lookup that finds a handful of rows (start-up included)
# and a contains search (`town --surname %ГЕННАДЬ`, NEEDLE to change it) against a
# plain memmem scan of the searched column (bench/memmem_scan.c: the column as a
# text file, a line a row, mapped and scanned from hit to hit):
#   contains     with the column cache built (the usual case: a later search of the
#                same edition of the table)
#   uncached     without a cache folder: SQLite reads every row, as for a table
#                that carries no edition stamp
#   first        the first search of an edition, building the cache (one run)
#
#   bench/find_compare.sh FIND DIR...      FIND: the abonentary-find binary
# DIR holds gphones.db, or a basa.kvb to unpack with EXTRACT (the tests'
# fault_helper, whose `extract ARCHIVE DIR` unpacks and stamps as the program
# does; only a stamped table gets a column cache). The cache goes to a scratch
# folder of the run.
set -euo pipefail

runs=${RUNS:-5}
if [[ $# -lt 2 ]]; then
    echo "usage: $0 FIND DIR..." >&2
    exit 2
fi
find_tool=$1
shift
needle=${NEEDLE:-ГЕННАДЬ}
command -v sqlite3 >/dev/null || { echo "$0: the sqlite3 program is not installed" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME=$scratch/cache
memmem_scan=$scratch/memmem_scan
${CC:-cc} -O2 -o "$memmem_scan" "$(dirname "$0")/memmem_scan.c"

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# CPU milliseconds of one run of a command, output thrown away: perf's task clock
# where it counts, else GNU time (10 ms steps).
if perf stat -x, -e task-clock true >/dev/null 2>&1; then
    cpu_ms() {
        perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.1f", $1 }'
    }
else
    cpu_ms() {
        /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", ($1 + $2) * 1000 }'
    }
fi

# Median over the runs, the two commands taking turns so that both see the same load.
compare() {
    local label=$1 a=() b=() i
    shift
    local -a ours theirs
    local split
    for ((split = 1; split <= $#; split++)); do [[ ${!split} == -- ]] && break; done
    ours=("${@:1:split-1}")
    theirs=("${@:split+1}")
    for ((i = 0; i < runs; i++)); do
        a+=("$(cpu_ms "${ours[@]}")")
        b+=("$(cpu_ms "${theirs[@]}")")
    done
    local x y
    x=$(printf '%s\n' "${a[@]}" | median)
    y=$(printf '%s\n' "${b[@]}" | median)
    printf '  %-12s %12s %12s %8s\n' "$label" "$x" "$y" "$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.2f", x / y }')"
}

columns='Fio, Ul, Dom, Kv, Tel'
for dir in "$@"; do
    label=$dir
    if [[ ! -f $dir/gphones.db && -f $dir/basa.kvb && -n ${EXTRACT:-} ]]; then
        rm -rf "$scratch/tables"
        mkdir -p "$scratch/tables"
        "$EXTRACT" extract "$dir/basa.kvb" "$scratch/tables" >/dev/null
        dir=$scratch/tables
    fi
    table="$dir/gphones.db"
    [[ -f $table ]] || { echo "$0: no gphones.db in $dir (a basa.kvb needs EXTRACT)" >&2; exit 2; }
    echo "$label ($(sqlite3 -readonly "$table" 'SELECT count(*) FROM gphones') rows)"
    printf '  %-12s %12s %12s %8s\n' "cpu ms" "find" "sqlite3" "ratio"
    compare "all rows" "$find_tool" -C "$dir" town -- \
        sqlite3 -readonly -separator $'\t' "$table" "SELECT $columns FROM gphones ORDER BY rowid"
    phone=$(sqlite3 -readonly "$table" 'SELECT Tel FROM gphones WHERE rowid = 1')
    compare "lookup" "$find_tool" -C "$dir" town --phone "$phone" -- \
        sqlite3 -readonly -separator $'\t' "$table" \
        "SELECT $columns FROM gphones WHERE Tel GLOB '$phone*' ORDER BY rowid; SELECT count(*) FROM gphones WHERE Tel GLOB '$phone*'"

    column=$scratch/fio.txt
    sqlite3 -readonly "$table" 'SELECT Fio FROM gphones ORDER BY rowid' >"$column"
    rm -rf "$XDG_CACHE_HOME"
    first=$(cpu_ms "$find_tool" -C "$dir" town --surname "%$needle")
    echo "  %$needle: $("$find_tool" -C "$dir" town --surname "%$needle" --count | tail -n 1)," \
        "memmem: $("$memmem_scan" "$column" "$needle") rows;" \
        "cache $(cat "$XDG_CACHE_HOME"/abonentary/search/gphones.db.*.column 2>/dev/null | wc -c |
            awk '{ printf "%.1f", $1 / 1048576 }') MB"
    printf '  %-12s %12s %12s %8s\n' "cpu ms" "find" "memmem" "ratio"
    compare "contains" "$find_tool" -C "$dir" town --surname "%$needle" -- "$memmem_scan" "$column" "$needle"
    compare "uncached" env XDG_CACHE_HOME= HOME= "$find_tool" -C "$dir" town --surname "%$needle" -- \
        "$memmem_scan" "$column" "$needle"
    printf '  %-12s %12s %12s %8s\n' "first" "$first" "" ""
    rm -f "$column"
done
