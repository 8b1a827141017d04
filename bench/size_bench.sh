#!/usr/bin/env bash
# The size benchmark (make bench-sizes): each kind of large input at two
# sizes, one zk run each (the stored netmails take as many runs as the
# per-run limit asks), with the time and the peak RSS of the run.  Time
# should grow with the size and memory stay flat: the last two columns
# show the time per unit and the RSS of the larger size against the
# smaller one.
#
#   bench/size_bench.sh BUILD_DIR [CASE...]
#   cases: line header article groups downlinks netmails articles (all)
#   sizes: LINE="10000000 20000000" HEADER="524288 1048576"
#          ARTICLE="250000000 500000000" GROUPS_SIZES="1000 2000"
#          DOWNLINKS="50 100" NETMAILS="50000 100000"
#          ARTICLES="100000 200000"
set -euo pipefail
build=${1:-build}
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(line header article groups downlinks netmails articles)
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "size_bench: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

# Short paths: the configuration's directory fields hold 60 characters.
work=$(mktemp -d /tmp/zks.XXXXXX)
trap 'rm -rf "$work"' EXIT
free_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if [ "$free_kb" -lt $((6 * 1024 * 1024)) ]; then
  echo "size_bench: less than 6 GB free in $work; the 500 MB article needs about 3 GB" >&2
  exit 1
fi

rows=()
# run_case LABEL UNIT SIZE RUNS MAKE...: writes the corpus with MAKE into
# $work/run, runs zk RUNS times on it (the times added, the largest RSS
# kept) and adds a row.
prev_per="" prev_rss=""
run_case() {
  local label=$1 unit=$2 size=$3 runs=$4
  shift 4
  rm -rf "$work/run"
  mkdir -p "$work/run"
  "$@" >/dev/null
  local dir="$work/run" total=0 rss=0 i t k
  [ -d "$work/run/zk" ] && dir="$work/run/zk"
  for ((i = 0; i < runs; i++)); do
    "$timer" -o "$work/time.txt" -f "%e %M" env ZELKORA_DIR="$dir" "$bin/zk" >"$work/out.txt" 2>&1 </dev/null ||
      { echo "size_bench: zk failed on $label $size:" >&2; cat "$work/out.txt" >&2; exit 1; }
    # The transport takes the jobs between runs: a site's spool holds at
    # most 65536 job names.
    if [ "$runs" -gt 1 ]; then
      mkdir -p "$work/sent"
      find "$dir/spool/uuhost" -name 'PM*.CMD' -printf . >>"$work/sent/count"
      find "$dir/spool/uuhost" -name 'PM*' -delete
    fi
    read -r t k <"$work/time.txt"
    total=$(awk -v a="$total" -v b="$t" 'BEGIN {print a + b}')
    [ "$k" -gt "$rss" ] && rss=$k
  done
  # Nothing is left waiting: no input in the host's spool or the inbound,
  # no stored netmail, and every netmail became one job.
  if [ "$runs" -gt 1 ]; then
    local jobs netmails
    jobs=$(wc -c <"$work/sent/count")
    netmails=$(find "$dir/netmail" -name '*.msg' | wc -l)
    rm -rf "$work/sent"
    if [ "$jobs" -ne "$size" ] || [ "$netmails" -ne 0 ]; then
      echo "size_bench: $label $size made $jobs jobs, $netmails netmails left" >&2
      exit 1
    fi
  fi
  if ls "$dir/spool/uuhost" 2>/dev/null | grep -q '^C0\|^0C0' || [ -n "$(ls -A "$dir/inbound" 2>/dev/null)" ]; then
    echo "size_bench: $label $size left its input behind; see $dir/ZELKA.LOG" >&2
    grep -a '^!' "$dir/ZELKA.LOG" >&2 || true
    exit 1
  fi
  local per
  per=$(awk -v s="$total" -v n="$size" -v u="$unit" 'BEGIN {printf "%.3g", s / (n / u)}')
  local growth="—" memory="—"
  if [ -n "$prev_per" ]; then
    growth=$(awk -v a="$per" -v b="$prev_per" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')
    memory=$(awk -v a="$rss" -v b="$prev_rss" 'BEGIN {printf "%.2f", a / b}')
    prev_per="" prev_rss=""
  else
    prev_per=$per prev_rss=$rss
  fi
  rows+=("| $label | $size | $total | $per | $(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') | $growth | $memory |")
  rm -rf "$work/run"
}

sizes() { echo "${!1:-$2}"; }
# The newsgroups corpus after a first run made the JAM bases: the same
# articles come again (the history emptied), into bases that are there.
groups_with_bases() {
  "$bin/zk-bench-corpus" news "$1" "$2" "$2"
  cp "$1/zk/spool/uuhost/0C0001.D" "$1/batch" && cp "$1/zk/spool/uuhost/C0001.X" "$1/job"
  ZELKORA_DIR="$1/zk" "$bin/zk" /NOJAM >/dev/null 2>&1 </dev/null
  mv "$1/batch" "$1/zk/spool/uuhost/0C0001.D" && mv "$1/job" "$1/zk/spool/uuhost/C0001.X"
  rm -f "$1/zk/HISTORY.ZK"
}
for c in "${cases[@]}"; do
  case $c in
    line)
      for n in $(sizes LINE "10000000 20000000"); do
        run_case "one body line (bytes; s per MB)" 1000000 "$n" 1 "$bin/zk-size-corpus" line "$work/run" "$n"
      done ;;
    header)
      for n in $(sizes HEADER "524288 1048576"); do
        run_case "one header field (bytes; s per MB)" 1000000 "$n" 1 "$bin/zk-size-corpus" header "$work/run" "$n"
      done ;;
    article)
      for n in $(sizes ARTICLE "250000000 500000000"); do
        run_case "one article (bytes; s per MB)" 1000000 "$n" 1 "$bin/zk-size-corpus" article "$work/run" "$n"
      done ;;
    groups)
      for n in $(sizes GROUPS_SIZES "1000 2000"); do
        run_case "newsgroups, an article each, bases made (s per 1000)" 1000 "$n" 1 "$bin/zk-bench-corpus" news "$work/run" "$n" "$n"
      done
      for n in $(sizes GROUPS_SIZES "1000 2000"); do
        run_case "newsgroups, an article each, bases there (s per 1000)" 1000 "$n" 1 groups_with_bases "$work/run" "$n"
      done ;;
    downlinks)
      for n in $(sizes DOWNLINKS "50 100"); do
        run_case "FTN downlinks of 200 articles (s per 100)" 100 "$n" 1 "$bin/zk-size-corpus" downlinks "$work/run" "$n" 200
      done ;;
    netmails)
      for n in $(sizes NETMAILS "50000 100000"); do
        run_case "stored netmails, 5000 a run (s per 1000)" 1000 "$n" $(((n + 4999) / 5000)) "$bin/zk-bench-corpus" netmail "$work/run" "$n"
      done ;;
    articles)
      for n in $(sizes ARTICLES "100000 200000"); do
        run_case "articles in 50 groups (s per 1000)" 1000 "$n" 1 "$bin/zk-bench-corpus" news "$work/run" "$n" 50
      done ;;
    *) echo "size_bench: unknown case $c" >&2; exit 2 ;;
  esac
done

echo
echo "| input | size | s | s per unit | peak RSS MB | time per unit, larger/smaller | RSS, larger/smaller |"
echo "|---|--:|--:|--:|--:|--:|--:|"
printf '%s\n' "${rows[@]}"
