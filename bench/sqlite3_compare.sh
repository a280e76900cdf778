#!/usr/bin/env bash
# Times the three town searches of engine_bench with the sqlite3 program, each run
# as a whole process (start, open, first 50 rows in table order, count), and prints
# the median of several runs in milliseconds: wall time, and CPU time where perf
# is there to count it.
#
#   bench/sqlite3_compare.sh DIR...      each DIR holds a gphones.db
#   RUNS=21 bench/sqlite3_compare.sh DIR  more runs (default 11)
#
# The statements are what the engine itself runs: LIKE becomes GLOB, the case-exact
# form SQLite can serve from an index, and the result keeps the table's order.
set -euo pipefail

runs=${RUNS:-11}
if [[ $# -eq 0 ]]; then
    echo "usage: $0 DIR..." >&2
    exit 2
fi
command -v sqlite3 >/dev/null || { echo "$0: the sqlite3 program is not installed" >&2; exit 2; }

columns='Fio, Ul, Dom, Kv, Tel'
declare -A searches=(
    [surname_prefix]="Fio GLOB 'ИВАНОВ*'"
    [phone_digits]="Tel GLOB '5-23*'"
    [all_rows]=""
)
order=(surname_prefix phone_digits all_rows)

now_ns() { date +%s%N; }

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Median wall time of `sqlite3 ARGS...` over the runs, in milliseconds.
time_runs() {
    local times=() start end i
    for ((i = 0; i < runs; i++)); do
        start=$(now_ns)
        sqlite3 "$@" >/dev/null
        end=$(now_ns)
        times+=("$(( (end - start) / 1000 ))")
    done
    printf '%s\n' "${times[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }'
}

# Median CPU time (user and system) of `sqlite3 ARGS...` in milliseconds, where perf
# can count it: on a busy machine wall time mostly measures the other processes.
cpu_runs() {
    if ! perf stat -x, -e task-clock true >/dev/null 2>&1; then
        echo "-"
        return
    fi
    local times=() i
    for ((i = 0; i < runs; i++)); do
        times+=("$(perf stat -x, -e task-clock sqlite3 "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }')")
    done
    printf '%s\n' "${times[@]}" | median | awk '{ printf "%.2f", $1 }'
}

row() { printf '%-30s %12s %12s %8s\n' "$@"; }

row "search" "wall ms" "cpu ms" "rows"
# What starting the program alone costs on this machine, for reading the figures below.
row "process start only" "$(time_runs :memory: 'SELECT 1;')" "$(cpu_runs :memory: 'SELECT 1;')" "-"
for dir in "$@"; do
    table="$dir/gphones.db"
    [[ -f $table ]] || { echo "$0: no gphones.db in $dir" >&2; exit 2; }
    echo "$dir"
    for name in "${order[@]}"; do
        where=${searches[$name]}
        [[ -n $where ]] && where="WHERE $where"
        sql="SELECT $columns FROM gphones $where ORDER BY rowid LIMIT 50; SELECT count(*) FROM gphones $where;"
        rows=$(sqlite3 -readonly "$table" "$sql" | tail -n 1)
        row "  $name" "$(time_runs -readonly "$table" "$sql")" "$(cpu_runs -readonly "$table" "$sql")" "$rows"
    done
done
