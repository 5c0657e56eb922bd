#!/usr/bin/env bash
# The records' identity driver: the parse cache text (parse --cache-form) and
# the normalised model (normalize) of every fixture document, the other
# per-file and per-pair varnel-inspect outputs, and the golden files, each
# written to its own file under OUT, then compared with a saved run when one
# is given. Figures that differ between two runs of one binary (times, memory,
# generated ids, time stamps) are masked.
#
# Usage: tools/identity/record_identity.sh BUILD_DIR OUT [BASELINE]
set -euo pipefail
build=${1:?usage: record_identity.sh BUILD_DIR OUT [BASELINE]}
out=${2:?usage: record_identity.sh BUILD_DIR OUT [BASELINE]}
baseline=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
inspect="$(cd "$build" && pwd)/tools/inspect/varnel-inspect"
docs="$root/testdata/documents"
rm -rf "$out"
mkdir -p "$out"/{parse,normalize,file,pair,golden,analyze}

# Masks the figures of one run: ids, times, memory.
mask() {
  sed -E \
    -e 's/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/<uuid>/g' \
    -e 's/"([A-Za-z_]*(_ms|Ms|At|_at|_mb|Mb|Time|time))": *-?[0-9.e+-]+/"\1": "<n>"/g' \
    -e 's/"normConfigHash": *"[^"]*"/"normConfigHash": "<h>"/g'
}
run() {  # run OUTFILE CMD...: the command's stdout, masked, plus its exit status
  local f=$1; shift
  { "$@" 2>/dev/null || echo "exit $?"; } | mask >"$f"
}

for p in "$docs"/*; do
  n=$(basename "$p")
  run "$out/parse/$n.json" "$inspect" parse --cache-form "$p"
  run "$out/normalize/$n.json" "$inspect" normalize "$p"
  for c in parse fingerprint images pdf-meta docx-labels docx-tree; do
    run "$out/file/$n.$c.json" "$inspect" "$c" "$p"
  done
done
for s in "$root"/samples/*; do
  [[ -f "$s" ]] || continue
  n=samples_$(basename "$s")
  run "$out/parse/$n.json" "$inspect" parse --cache-form "$s"
  run "$out/normalize/$n.json" "$inspect" normalize "$s"
done
pairs=(
  "bid_road_original.docx bid_road_edited.docx"
  "bid_road_original.docx bid_road_edited.doc"
  "bid_road_original.docx bid_road_edited.pdf"
  "bid_pump_east.docx bid_pump_west.docx"
  "bid_cert_north.docx bid_cert_south.docx"
  "bid_station_north.docx bid_station_south.docx"
)
for q in "${pairs[@]}"; do
  read -r a b <<<"$q"
  for c in match meta profile; do
    run "$out/pair/$a.$b.$c.json" "$inspect" "$c" "$docs/$a" "$docs/$b"
  done
done

# The golden files, as they stand in the tree.
while IFS= read -r g; do
  cp "$root/$g" "$out/golden/$(echo "$g" | tr / _)"
done < <(cd "$root" && git ls-files '*golden*')

# A whole analysis (the store's overview, cards and workspace), masked; the
# pair's sides follow random document ids, so the sides' keys are merged and
# the output's lines sorted.
for set in road pump station; do
  dir=$(mktemp -d); data=$(mktemp -d)
  cp "$docs"/bid_"$set"_*.docx "$dir"/
  { "$inspect" analyze "$dir" --tender "$docs/tender_$set.docx" --data "$data" 2>/dev/null || echo "exit $?"; } |
    mask | sed -e "s#$dir#<dir>#g" -e "s#$data#<data>#g" | jq -S . 2>/dev/null |
    sed -E 's/"([a-z][A-Za-z]*)(A|B)([A-Z][A-Za-z]*)?":/"\1X\3":/' | sort >"$out/analyze/$set.txt" || true
  # The store's texts: the configuration, progress, overview and card of the
  # job, the pairs' texts and the parse and normalised caches. Each is kept as
  # its lines (sides merged, sorted), its keys in written order (sides merged), and its raw
  # number tokens (sorted), so key order and number form are checked too. A
  # map keyed by document id is masked: its values follow the random ids.
  db="$data/tendra.db"
  for q in "compare_jobs config_json" "compare_jobs progress_json" "compare_jobs l2_result_json" \
           "compare_jobs card_summary_json" "compare_pairs metadata_flags_json" \
           "compare_pairs image_compare_json" "parse_cache parsed_json" "normalized_cache norm_json"; do
    read -r table col <<<"$q"
    f="$out/analyze/$set.$table.$col"
    : >"$f.lines"; : >"$f.keys"; : >"$f.numbers"
    sqlite3 -newline $'\x1e' "$db" "select $col from $table" 2>/dev/null | tr '\n\036' ' \n' | mask |
      sed -E 's/"<uuid>":[0-9]+/"<uuid>":"<n>"/g' | sort |
      while IFS= read -r text; do
        [[ -n "$text" ]] || continue
        jq . <<<"$text" | sed -e 's/,$//' | sed -E 's/"([a-z][A-Za-z]*)(A|B)([A-Z][A-Za-z]*)?":/"\1X\3":/' >>"$f.lines"
        jq -c 'paths | map(tostring) | join(".")' <<<"$text" | sed -E 's/([a-z][A-Za-z]*)(A|B)([A-Z][A-Za-z]*)?/\1X\3/g' >>"$f.keys"
        grep -oE -- '-?[0-9][0-9.eE+-]*' <<<"$text" >>"$f.numbers" || true
      done
    sort -o "$f.lines" "$f.lines"; sort -o "$f.numbers" "$f.numbers"
  done
  rm -rf "$dir" "$data"
done

if [[ -n "$baseline" ]]; then
  if diff -r "$baseline" "$out" >/dev/null; then
    echo "identical: $(find "$out" -type f | wc -l) files"
  else
    echo "DIFFERENT from $baseline:" >&2
    diff -r "$baseline" "$out" | head -40 >&2
    exit 1
  fi
fi
