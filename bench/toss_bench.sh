#!/usr/bin/env bash
# The toss benchmark (make bench): zk and crashmail toss the same articles
# into the same 50 JAM bases, one run each on a fresh copy of the corpus;
# every article is checked in its base afterwards.  Then zk turns stored
# netmails into rmail jobs (5000 a run, as many runs as it takes).  Prints one table: median seconds of RUNS
# runs, items per second, system calls per item (strace -c, one extra
# run, when strace is there), peak RSS, and the time as a ratio to
# crashmail with all bases open.
#
#   bench/toss_bench.sh BUILD_DIR [SIZES...]     (default sizes: 2000 20000)
#   RUNS=3 BENCH_GROUPS=50 NETMAILS=5000
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2000 20000)
runs=${RUNS:-3}
groups=${BENCH_GROUPS:-50}
netmails=${NETMAILS:-5000}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
corpus="$bin/zk-bench-corpus"
have_crashmail=$(command -v crashmail || true)
have_strace=$(command -v strace || true)
timer=/usr/bin/time
[ -x "$timer" ] || { echo "toss_bench: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

# Short paths: the configuration's directory fields hold 60 characters.
work=$(mktemp -d /tmp/zkb.XXXXXX)
trap 'rm -rf "$work"' EXIT

# measure MAKE command...: times the command RUNS times, each time on a
# corpus that the function MAKE has just written into $work/run (the
# corpora hold their own absolute paths); sets SECONDS_MEDIAN and RSS_KB
# (the largest of the runs).  The command finds the corpus in $run.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {
  local template=$1
  shift
  local times=() rss=0 i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/run"
    mkdir -p "$work/run"
    run="$work/run"
    "$template" "$run"
    "$timer" -o "$work/time.txt" -f "%e %M" env run="$run" "$@" >"$work/out.txt" 2>&1 </dev/null ||
      { echo "toss_bench: $* failed:" >&2; cat "$work/out.txt" >&2; exit 1; }
    local t k
    read -r t k <"$work/time.txt"
    times+=("$t")
    [ "$k" -gt "$rss" ] && rss=$k
  done
  SECONDS_MEDIAN=$(printf '%s\n' "${times[@]}" | median)
  RSS_KB=$rss
}
# Syscalls of one more run, children included.
count_calls() {
  local template=$1
  shift
  if [ -z "$have_strace" ]; then
    CALLS=""
    return
  fi
  rm -rf "$work/run"
  mkdir -p "$work/run"
  run="$work/run"
  "$template" "$run"
  strace -f -c -o "$work/strace.txt" env run="$run" "$@" >/dev/null 2>&1 </dev/null || true
  CALLS=$(awk '$NF == "total" {print $(NF-2)}' "$work/strace.txt")
}

rows=()
row() {  # label items seconds calls rss_kb reference_seconds
  local label=$1 items=$2 s=$3 calls=$4 rss=$5 ref=$6
  local rate per ratio
  rate=$(awk -v n="$items" -v s="$s" 'BEGIN {printf "%.0f", (s > 0) ? n / s : 0}')
  per=$([ -n "$calls" ] && awk -v c="$calls" -v n="$items" 'BEGIN {printf "%.1f", c / n}' || echo "—")
  ratio=$([ -n "$ref" ] && awk -v s="$s" -v r="$ref" 'BEGIN {printf "%.2f", s / r}' || echo "—")
  rows+=("| $label | $items | $s | $rate | $per | $(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') | $ratio |")
}

zk_check() { "$corpus" check-news "$1/zk/jam" "$2" "$groups"; }

# The corpora, written into the directory given.
news_corpus() { "$corpus" news "$1" "$n" "$groups"; }
# The same batch gzip-compressed behind a "#! gunbatch" line.
gunbatch_corpus() {
  "$corpus" news "$1" "$n" "$groups"
  local d="$1/zk/spool/uuhost/0C0001.D"
  { printf '#! gunbatch\n'; gzip -c "$d"; } >"$d.new"
  mv "$d.new" "$d"
}
netmail_corpus() { "$corpus" netmail "$1" "$m"; }

zk_run='ZELKORA_DIR="$run/zk" exec "$0" /NOJAM'
for n in "${sizes[@]}"; do
  ref=""
  if [ -n "$have_crashmail" ]; then
    for prefs in crashmail crashmail-stock; do
      cm_run='exec crashmail SETTINGS "$run/cm/'$prefs'.prefs" TOSS'
      measure news_corpus sh -c "$cm_run"
      "$corpus" check-news "$work/run/cm/jam" "$n" "$groups"
      s=$SECONDS_MEDIAN rss=$RSS_KB
      count_calls news_corpus sh -c "$cm_run"
      if [ $prefs = crashmail ]; then
        ref=$s
        row "crashmail TOSS, all $groups bases open, N=$n" "$n" "$s" "$CALLS" "$rss" "$ref"
      else
        row "crashmail TOSS, stock, N=$n" "$n" "$s" "$CALLS" "$rss" "$ref"
      fi
    done
  fi
  measure news_corpus sh -c "$zk_run" "$bin/zk"
  "$corpus" check-news "$work/run/zk/jam" "$n" "$groups"
  s=$SECONDS_MEDIAN rss=$RSS_KB
  count_calls news_corpus sh -c "$zk_run" "$bin/zk"
  row "zk news toss (rnews batch), N=$n" "$n" "$s" "$CALLS" "$rss" "$ref"

  mkdir -p "$work/gz"
  news_corpus "$work/gz"
  gzip -c "$work/gz/zk/spool/uuhost/0C0001.D" >"$work/plain.gz"
  rm -rf "$work/gz"
  "$timer" -o "$work/time.txt" -f "%e" gzip -dc "$work/plain.gz" >/dev/null
  gunzip_s=$(cat "$work/time.txt")
  measure gunbatch_corpus sh -c "$zk_run" "$bin/zk"
  "$corpus" check-news "$work/run/zk/jam" "$n" "$groups"
  s=$SECONDS_MEDIAN rss=$RSS_KB
  count_calls gunbatch_corpus sh -c "$zk_run" "$bin/zk"
  row "zk news toss (gunbatch; gunzip alone ${gunzip_s} s), N=$n" "$n" "$s" "$CALLS" "$rss" "$ref"
done

# A run takes at most 5000 stored netmails: more take several runs, the
# spool directory growing with every one.
for m in $netmails; do
  mail_run='for i in $(seq '$(((m + 4999) / 5000))'); do ZELKORA_DIR="$run/zk" "$0" || exit 1; done'
  measure netmail_corpus sh -c "$mail_run" "$bin/zk"
  "$corpus" check-netmail "$work/run" "$m"
  s=$SECONDS_MEDIAN rss=$RSS_KB
  count_calls netmail_corpus sh -c "$mail_run" "$bin/zk"
  row "zk outbound netmail to rmail jobs, N=$m ($(awk -v s="$s" -v n="$m" 'BEGIN {printf "%.3f", s * 1000 / n}') ms each)" "$m" "$s" "$CALLS" "$rss" ""
done

echo
echo "| run | items | median s | items/s | syscalls/item | peak RSS MB | vs crashmail all open |"
echo "|---|--:|--:|--:|--:|--:|--:|"
printf '%s\n' "${rows[@]}"
