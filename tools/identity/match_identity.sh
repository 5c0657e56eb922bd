#!/usr/bin/env bash
# The matcher's identity driver: the full result of every fixture pair (through
# varnel-inspect match, timing and heap figures dropped) and of the generated
# near-copy bids (through match_identity) written to one file, and compared
# byte for byte with a saved run when one is given.
#
# Usage: tools/identity/match_identity.sh BUILD_DIR OUT [BASELINE]
#   BUILD_DIR  a Release or RelWithDebInfo build with the benchmarks
#   OUT        where this run's results go
#   BASELINE   an earlier run's OUT: the script fails when they differ
# MATCH_IDENTITY_CASES overrides the generated cases (see match_identity).
set -euo pipefail
build=${1:?usage: match_identity.sh BUILD_DIR OUT [BASELINE]}
out=${2:?usage: match_identity.sh BUILD_DIR OUT [BASELINE]}
baseline=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
inspect="$build/tools/inspect/varnel-inspect"
driver="$build/bench/match_pair/match_identity"
docs="$root/testdata/documents"
pairs=(
  "bid_road_original.docx bid_road_edited.docx"
  "bid_road_original.docx bid_road_edited.doc"
  "bid_road_original.docx bid_road_edited.pdf"
  "bid_road_original_export.pdf bid_road_edited.docx"
  "bid_pump_east.docx bid_pump_west.docx"
  "bid_hospital_other.docx bid_school_furniture.docx"
  "bid_road_original.docx bid_pump_east.docx"
  "tender_road.docx bid_road_original.docx"
)
{
  for p in "${pairs[@]}"; do
    read -r a b <<<"$p"
    echo "== fixture $a $b"
    "$inspect" match "$docs/$a" "$docs/$b" | jq -S 'del(.indexStats.build_ms, .indexStats.peak_alloc_mb)'
  done
  sim="$root/backend/domain/similarity/testdata"
  echo "== fixture staff_bid_a.json staff_bid_b.json"
  "$inspect" match --normalized "$sim/staff_bid_a.json" "$sim/staff_bid_b.json" |
    jq -S 'del(.indexStats.build_ms, .indexStats.peak_alloc_mb)'
  # shellcheck disable=SC2086
  "$driver" ${MATCH_IDENTITY_CASES:-}
} >"$out"
if [[ -n "$baseline" ]]; then
  if cmp -s "$baseline" "$out"; then
    echo "identical: $(wc -l <"$out") lines"
  else
    echo "DIFFERENT from $baseline:" >&2
    diff "$baseline" "$out" | head -40 >&2
    exit 1
  fi
fi
