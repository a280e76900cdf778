#!/usr/bin/env bash
# Times abonentary-book on phone books of the usual kind, each figure beside the sqlite3
# program's .import of the same rows as CSV into the same empty table, from the same run:
#   import of 10,000 vCards (backup, plan with the duplicate check, one transaction)
#   export of a 100,000-record phone book as vCard and as CSV
# Prints the median of several runs: wall time and CPU time (user + system) in milliseconds.
#
#   bench/book_exchange_compare.sh BUILD_DIR          (the build holding tools/abonentary-book)
#   RUNS=9 bench/book_exchange_compare.sh build       more runs (default 5)
set -euo pipefail

runs=${RUNS:-5}
build=${1:-}
[[ -n $build ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
book_tool="$build/tools/abonentary-book"
pack_tool="$build/tools/abonentary-pack"
for program in "$book_tool" "$pack_tool"; do
    [[ -x $program ]] || { echo "$0: $program is not built" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "$0: the sqlite3 program is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rows of the usual kind: a Cyrillic name, an address with a comma, a phone, half with an e-mail.
make_rows() {
    awk -v n="$1" 'BEGIN {
        split("Иванов Петров Сидоров Ёлкин Кузнецов Смирнов Попов Васильев", surname, " ")
        split("Иван Пётр Сергей Анна Мария Олег Елена Семён", given, " ")
        for (i = 1; i <= n; i++) {
            s = surname[i % 8 + 1]; g = given[int(i / 8) % 8 + 1]
            mail = (i % 2) ? sprintf("user%d@example.by", i) : ""
            printf "%s %s %d\t\"ул. Ленина, %d, кв. %d\"\t%d-%02d-%02d\t%s\n", s, g, i, i % 200, i % 90, 2 + i % 7, i % 100, (i / 100) % 100, mail
        }
    }'
}

# CSV with our header, and the same rows as vCard 3.0 cards.
make_rows 100000 | awk -F'\t' 'BEGIN { print "FIO,ADR,TEL,MAIL" } { printf "%s,%s,%s,%s\r\n", $1, $2, $3, $4 }' >"$work/rows100k.csv"
head -n 10001 "$work/rows100k.csv" >"$work/rows10k.csv"
make_rows 10000 | awk -F'\t' '{
    adr = $2; gsub(/"/, "", adr); gsub(/,/, "\\,", adr); split($1, w, " ")
    printf "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%s\r\nN:%s;%s;%s;;\r\nADR:;;%s;;;;\r\nTEL:%s\r\n", $1, w[1], w[2], w[3], adr, $3
    if ($4 != "") printf "EMAIL:%s\r\n", $4
    printf "END:VCARD\r\n" }' >"$work/cards10k.vcf"

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs `prepare` and then the timed command `runs` times; prints "wall cpu" medians in ms.
time_runs() {
    local prepare=$1
    shift
    local walls=() cpus=() i out
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1
        out=$(tail -n 1 "$work/time")
        walls+=("$(awk '{ printf "%d", $1 * 1000 }' <<<"$out")")
        cpus+=("$(awk '{ printf "%d", ($2 + $3) * 1000 }' <<<"$out")")
    done
    printf '%s %s' "$(printf '%s\n' "${walls[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)"
}

fresh_book() {
    rm -rf "$work/book"
    mkdir -p "$work/book"
    "$pack_tool" --phone-book "$work/book/basamy.db"
}

# The same rows into the same empty table: the yardstick.
sqlite_import=(sqlite3 "$work/book/basamy.db")

row() { printf '%-44s %10s %10s\n' "$@"; }
row "" "wall ms" "cpu ms"

read -r wall cpu <<<"$(time_runs fresh_book "$book_tool" -C "$work/book" import "$work/cards10k.vcf")"
row "abonentary-book import, 10,000 vCards" "$wall" "$cpu"
read -r wall cpu <<<"$(time_runs fresh_book "$book_tool" -C "$work/book" import "$work/rows10k.csv")"
row "abonentary-book import, 10,000 CSV rows" "$wall" "$cpu"
read -r wall cpu <<<"$(time_runs fresh_book "${sqlite_import[@]}" ".import --csv --skip 1 $work/rows10k.csv basamy")"
row "  yardstick: sqlite3 .import, 10,000 rows" "$wall" "$cpu"

fresh_book
"${sqlite_import[@]}" ".import --csv --skip 1 $work/rows100k.csv basamy"
[[ $(sqlite3 "$work/book/basamy.db" 'SELECT count(*) FROM basamy') == 100000 ]] || { echo "$0: the book did not fill" >&2; exit 1; }
read -r wall cpu <<<"$(time_runs : "$book_tool" -C "$work/book" export --format vcard -o "$work/out.vcf")"
row "abonentary-book export vCard, 100,000 records" "$wall" "$cpu"
read -r wall cpu <<<"$(time_runs : "$book_tool" -C "$work/book" export --format csv -o "$work/out.csv")"
row "abonentary-book export CSV, 100,000 records" "$wall" "$cpu"
read -r wall cpu <<<"$(time_runs : "$book_tool" -C "$work/book" export --format csv --encoding cp1251 -o "$work/out1251.csv")"
row "abonentary-book export CSV cp1251, 100,000" "$wall" "$cpu"
read -r wall cpu <<<"$(time_runs fresh_book "${sqlite_import[@]}" ".import --csv --skip 1 $work/rows100k.csv basamy")"
row "  yardstick: sqlite3 .import, 100,000 rows" "$wall" "$cpu"
