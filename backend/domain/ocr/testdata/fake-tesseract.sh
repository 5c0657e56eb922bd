#!/bin/sh
# A stand-in for the OCR engine in tests. Every call appends to $FAKE_TESS_LOG:
#   call
#   arg <value>                      one line per argument
#   env TESSDATA_PREFIX=<value>      or "env TESSDATA_PREFIX unset"
#   env OMP_THREAD_LIMIT=<value>     or "env OMP_THREAD_LIMIT unset"
#   listed <file> | missing <file>   for an input ending in .txt (a list of pictures)
#   end
# Then: "--version" answers (exit 1 with FAKE_TESS_VERSION_FAIL, hangs with
# FAKE_TESS_VERSION_HANG); a recognition writes its pid to $FAKE_TESS_HANG and
# hangs when that is set, fails with $FAKE_TESS_FAIL on standard error when that is
# set, prints for every listed picture its file name and a form feed with
# FAKE_TESS_ECHO_LIST, prints for every listed picture the file
# $FAKE_TESS_PAGES/<picture name>.txt (nothing when missing) and a form feed with
# FAKE_TESS_PAGES, and otherwise prints the file $FAKE_TESS_OUT (nothing without
# one).
PATH=/usr/bin:/bin
log=${FAKE_TESS_LOG:-/dev/null}
# Gathered first and appended in one write, so that engines running at once do
# not interleave their records.
record=$(
  echo "call"
  for a in "$@"; do printf 'arg %s\n' "$a"; done
  if [ -n "${TESSDATA_PREFIX+x}" ]; then
    printf 'env TESSDATA_PREFIX=%s\n' "$TESSDATA_PREFIX"
  else
    echo "env TESSDATA_PREFIX unset"
  fi
  if [ -n "${OMP_THREAD_LIMIT+x}" ]; then
    printf 'env OMP_THREAD_LIMIT=%s\n' "$OMP_THREAD_LIMIT"
  else
    echo "env OMP_THREAD_LIMIT unset"
  fi
  case "$1" in
    *.txt)
      while IFS= read -r f; do
        if [ -f "$f" ]; then printf 'listed %s\n' "$f"; else printf 'missing %s\n' "$f"; fi
      done <"$1"
      ;;
  esac
  echo "end"
)
printf '%s\n' "$record" >>"$log"

if [ "$1" = "--version" ]; then
  [ -n "$FAKE_TESS_VERSION_FAIL" ] && exit 1
  [ -n "$FAKE_TESS_VERSION_HANG" ] && sleep 1000
  echo "tesseract 5.3.0 (fake)"
  exit 0
fi
if [ -n "$FAKE_TESS_HANG" ]; then
  echo $$ >"$FAKE_TESS_HANG"
  sleep 1000
  exit 0
fi
if [ -n "$FAKE_TESS_FAIL" ]; then
  echo "$FAKE_TESS_FAIL" >&2
  exit 1
fi
if [ -n "$FAKE_TESS_ECHO_LIST" ]; then
  while IFS= read -r f; do printf '%s\f' "$(basename "$f")"; done <"$1"
  exit 0
fi
if [ -n "$FAKE_TESS_PAGES" ]; then
  while IFS= read -r f; do
    page="$FAKE_TESS_PAGES/$(basename "$f").txt"
    [ -f "$page" ] && cat "$page"
    printf '\f'
  done <"$1"
  exit 0
fi
[ -n "$FAKE_TESS_OUT" ] && cat "$FAKE_TESS_OUT"
exit 0
