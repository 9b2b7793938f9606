#!/usr/bin/env bash
# Counts the instructions of one call of Execute<Result> and of the hand-written collector on
# the same table, under callgrind, and prints their ratio. Only the call itself is counted (the
# table is built and the connections opened outside it), so the numbers repeat from run to run.
#
#   bench/callgrind-ratio.sh [path/to/execute_benchmark] [contender...]
#
# Contenders default to "result collector"; the first one named is set against the last.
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
    printf '%-10s %15s instructions\n' "$contender" "${counted[$contender]}"
done

first=${contenders[0]}
last=${contenders[${#contenders[@]}-1]}
awk -v a="${counted[$first]}" -v b="${counted[$last]}" -v n="$first" -v d="$last" \
    'BEGIN { printf "%s / %s: %.4fx\n", n, d, a / b }'
