#!/usr/bin/env bash
# build-release.sh [BUILD_DIR]: the release build (default build/), optimised with a
# profile of its own conversions. Stage one builds the conversion bench instrumented and
# converts the repository's PDF files (the sample and the test fixtures) to EPUB and DOC
# with it; stage two builds every program with what those runs recorded, across the
# whole program at link time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)
profile="$PWD/$build/pgo-profile"
rm -rf "$profile"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_SANITIZE=OFF -DFOLVANE_TESTS=OFF \
  -DFOLVANE_BENCH=ON -DFOLVANE_LTO=OFF -DFOLVANE_PGO=generate -DFOLVANE_PGO_DIR="$profile"
cmake --build "$build" -j "$jobs" --target convert-bench
mapfile -t training < <(find resources/samples tests/fixtures -name '*.pdf' -not -path '*/broken/*' | LC_ALL=C sort)
# The damaged files among the fixtures are left out: they test limits, not conversions.
# The training runs keep their installed-font catalogue to themselves; some fixtures need
# a password, so a failed conversion does not stop the build.
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
XDG_CACHE_HOME="$cache" "$build/bin/convert-bench" "${training[@]}" > /dev/null 2>&1 || true
# -quit, not a pipe into grep -q: grep leaving early would stop find with SIGPIPE, which
# pipefail reports as no profile.
if [ -z "$(find "$profile" -name '*.gcda' -print -quit)" ]; then
  echo "build-release.sh: the training runs recorded no profile" >&2
  exit 1
fi
cmake -S . -B "$build" -DFOLVANE_LTO=ON -DFOLVANE_PGO=use
cmake --build "$build" -j "$jobs"
