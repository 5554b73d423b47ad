#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <seed corpus dir>: a bounded libFuzzer run on a scratch copy of the seeds.
set -euo pipefail
fuzzer="$1"; seeds="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
[ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus/" 2>/dev/null || true
"$fuzzer" -max_total_time="${TANDELO_FUZZ_SECONDS:-10}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" 2>&1 | tail -n 20
exit "${PIPESTATUS[0]}"
