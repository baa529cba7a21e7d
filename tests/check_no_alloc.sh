#!/usr/bin/env bash
# The filter allocates only where a document begins and ends: the instance record and SUAlloc
# (entry.cpp) and the buffered reader (charfile.cpp).  No other object of the filter may even
# name an allocation routine, so parsing and drawing allocate nothing by construction.
set -euo pipefail
status=0
for obj in "$@"; do
  case "$obj" in
    */entry.cpp.o | */charfile.cpp.o) continue ;;
  esac
  found=$(nm -u -C "$obj" | grep -E '\b(malloc|calloc|realloc|free|posix_memalign|aligned_alloc|operator new|operator delete)\b' || true)
  if [ -n "$found" ]; then
    echo "$obj allocates:"; echo "$found"; status=1
  fi
done
[ "$status" -eq 0 ] && echo "checked $# objects: no allocation outside entry.cpp and charfile.cpp"
exit "$status"
