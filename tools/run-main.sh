#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Folvane into build/ and runs the main job:
# converting the sample PDF shipped in resources/samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# The release build, optimised with a profile of its own conversions.
bash tools/build-release.sh build
# The virtual printer's queue, where a print service runs.
bash tools/printer-queue.sh install --if-running
out=$(mktemp -d)
build/bin/folvane-convert --format epub -o "$out/sample.epub" resources/samples/sample.pdf
build/bin/folvane-convert --format doc -o "$out/sample.doc" resources/samples/sample.pdf
echo "main job: output in $out"
echo "  $out/sample.epub"
echo "  $out/sample.doc"
