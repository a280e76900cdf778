#!/usr/bin/env bash
# Measures the data tool making large sample directories: CPU time (user + system,
# of the tool and anything it runs) and peak memory (maximum resident set), each
# printed beside its ceiling.
#
#   bench/pack_bench.sh PACK_TOOL [ROWS...]     default rows: 1000000 10000000
#   KEEP=DIR bench/pack_bench.sh PACK_TOOL N    keeps the directory made, in DIR/N
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 PACK_TOOL [ROWS...]" >&2
    exit 2
fi
tool=$1
shift
rows=("$@")
[[ ${#rows[@]} -gt 0 ]] || rows=(1000000 10000000)
cpu_ceiling_10m=30
memory_ceiling_mb=200

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-10s %10s %10s %12s %12s\n' rows cpu_s peak_mb archive_mb "ceiling"
for n in "${rows[@]}"; do
    dir=${KEEP:+$KEEP/$n}
    dir=${dir:-$scratch/$n}
    rm -rf "$dir"
    mkdir -p "$dir"
    # getrusage of the finished child gives both figures from the one run.
    stats=$(python3 - "$tool" "$dir" "$n" <<'PY'
import resource, subprocess, sys
tool, folder, rows = sys.argv[1:4]
subprocess.run([tool, "--sample", folder, "--town-rows", rows], check=True)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{usage.ru_utime + usage.ru_stime:.1f} {usage.ru_maxrss / 1024:.0f}")
PY
)
    read -r cpu peak <<<"$stats"
    archive=$(($(stat -c %s "$dir/basa.kvb") / 1000000))
    ceiling=$(awk -v n="$n" -v c="$cpu_ceiling_10m" 'BEGIN { printf "%.1f", c * n / 10000000 }')
    printf '%-10s %10s %10s %12s %7ss/%sMB\n' "$n" "$cpu" "$peak" "$archive" "$ceiling" "$memory_ceiling_mb"
    [[ -n ${KEEP:-} ]] || rm -rf "$dir"
done
