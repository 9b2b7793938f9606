#!/usr/bin/env bash
# Counts the instructions of one call of each contender under callgrind (by default
# Execute<Result> and the hand-written collector of execute_benchmark), with the count per unit
# of work when the program names it ("contender: N rows", "bytes", "levels"), and prints the
# ratio of each against the last one named. Only the call itself is counted (what it works on is
# built outside it), so the numbers repeat from run to run.
#
#   bench/callgrind-ratio.sh [path/to/benchmark] [contender...]
#
# Contenders default to "result collector"; parameter_benchmark and builder_benchmark name their
# own.
set -euo pipefail

exe=${1:-build/bench/bench/execute_benchmark}
shift || true
contenders=("$@")
[ ${#contenders[@]} -gt 0 ] || contenders=(result collector)

command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install valgrind" >&2; exit 1; }
[ -x "$exe" ] || { echo "no benchmark at $exe (build the bench preset first)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

declare -A counted
for contender in "${contenders[@]}"; do
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='runContenderOnce*' \
        --callgrind-out-file="$out/$contender.out" "$exe" --once="$contender" \
        >"$out/$contender.log" 2>&1 || { cat "$out/$contender.log" >&2; exit 1; }
    counted[$contender]=$(awk '/^(summary|totals):/ { print $2; exit }' "$out/$contender.out")
    # The program's own line "contender: N unit" gives the work done.
    units="" unit=""
    read -r units unit < <(sed -n "s/^$contender: \([0-9]*\) \(.*\)\$/\1 \2/p" "$out/$contender.log") || true
    if [[ -n "${units:-}" && "$units" -gt 0 ]]; then
        awk -v i="${counted[$contender]}" -v n="$units" -v c="$contender" -v u="$unit" \
            'BEGIN { printf "%-18s %15s instructions, %9.2f per %s\n", c, i, i / n, substr(u, 1, length(u) - 1) }'
    else
        printf '%-18s %15s instructions\n' "$contender" "${counted[$contender]}"
    fi
done

last=${contenders[${#contenders[@]}-1]}
for contender in "${contenders[@]}"; do
    [ "$contender" != "$last" ] || continue
    awk -v a="${counted[$contender]}" -v b="${counted[$last]}" -v n="$contender" -v d="$last" \
        'BEGIN { printf "%s / %s: %.4fx\n", n, d, a / b }'
done
