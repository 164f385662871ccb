# Sourced by the benchmarks that time the program beside curl fetching the same
# addresses. Wants $work, a folder of the benchmark's own.

rounds=7

# Runs the two sides in turns, each a command that prints its milliseconds:
# one run of each that warms up the site and the caches, then $rounds of
# each, the program first. Prints both sides' min / median / max and spread
# (max / min); sets ratio to the program's median over curl's.
#   inTurns WHAT PROGRAM-COMMAND CURL-COMMAND
inTurns() {
  local what=$1 program=$2 fetch=$3 i side
  local -A median=()
  $program >/dev/null
  $fetch >/dev/null
  : >"$work/program.ms"
  : >"$work/curl.ms"
  for ((i = 0; i < rounds; i++)); do
    $program >>"$work/program.ms"
    $fetch >>"$work/curl.ms"
  done
  echo "$what, $rounds runs of each in turns:"
  for side in program curl; do
    read -r min median[$side] max < <(sort -n "$work/$side.ms" | awk '{ v[NR] = $1 } END {
      print v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }')
    awk -v s="$side" -v a="$min" -v m="${median[$side]}" -v b="$max" \
      'BEGIN { printf "  %-7s min %6d  median %6d  max %6d ms  spread %.2f\n", s, a, m, b, b / a }'
  done
  ratio=$(awk -v p="${median[program]}" -v c="${median[curl]}" 'BEGIN { printf "%.2f", p / c }')
  echo "  ratio of the medians $ratio"
}
