#!/usr/bin/env bash
# Times a full p21dedup run against `cat FILE > OUT` of the same file into
# the same folder, and against that copy followed by `sync OUT` (the run
# makes its output durable before it renames it into place; cat does not),
# alternating, with a warm page cache, and prints the medians, their
# ratios, the peak resident memory of the run, the sizes and the instance
# counts. THREADS, when set, is passed as --threads.
#
#   [THREADS=N] bench/run_benchmark.sh FILE [RUNS] [P21DEDUP_BINARY]
set -euo pipefail
file=$1
runs=${2:-5}
tool=${3:-$(dirname "$0")/../build/release/p21dedup}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 2; }
folder=$(dirname "$file")
out="$folder/.bench-out.stp"
copy="$folder/.bench-cat.stp"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

threads=()
[ -n "${THREADS:-}" ] && threads=(--threads "$THREADS")
cat "$file" > /dev/null  # warm the page cache
tool_times=()
cat_times=()
synced_times=()
for ((i = 0; i < runs; i++)); do
  start=$(now); "$tool" "${threads[@]}" --input "$file" --output "$out" > /dev/null; end=$(now)
  tool_times+=("$(echo "$end - $start" | bc)")
  rm -f "$copy"
  start=$(now); cat "$file" > "$copy"; end=$(now)
  cat_times+=("$(echo "$end - $start" | bc)")
  rm -f "$copy"
  start=$(now); cat "$file" > "$copy"; sync "$copy"; end=$(now)
  synced_times+=("$(echo "$end - $start" | bc)")
done
tool_median=$(printf '%s\n' "${tool_times[@]}" | median)
cat_median=$(printf '%s\n' "${cat_times[@]}" | median)
synced_median=$(printf '%s\n' "${synced_times[@]}" | median)
peak_kb=$(/usr/bin/time -v "$tool" "${threads[@]}" --input "$file" --output "$out" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
input_bytes=$(stat -c %s "$file")
output_bytes=$(stat -c %s "$out")
input_instances=$(grep -c -E '^#[0-9]+ *=' "$file" || true)
output_instances=$(grep -c -E '^#[0-9]+=' "$out" || true)

printf 'file                 %s\n' "$file"
printf 'input                %d bytes, %d instances\n' "$input_bytes" "$input_instances"
printf 'output               %d bytes, %d instances\n' "$output_bytes" "$output_instances"
printf 'p21dedup median      %.3f s  (runs: %s)\n' "$tool_median" "${tool_times[*]}"
printf 'cat median           %.3f s  (runs: %s)\n' "$cat_median" "${cat_times[*]}"
printf 'cat + sync median    %.3f s  (runs: %s)\n' "$synced_median" "${synced_times[*]}"
printf 'ratio to cat         %.1f\n' "$(echo "$tool_median / $cat_median" | bc -l)"
printf 'ratio to cat + sync  %.1f\n' "$(echo "$tool_median / $synced_median" | bc -l)"
printf 'peak resident        %d KB (%.2f x input)\n' "$peak_kb" "$(echo "$peak_kb * 1024 / $input_bytes" | bc -l)"
rm -f "$out" "$copy"
