#!/bin/sh
# Runs every benchmark executable of the build; each prints its figures beside
# its baseline. Benchmarks are run on demand, never as part of the tests.
set -e
BUILD_DIR=${1:-build}
found=0
for exe in $(find "$BUILD_DIR" -type f -name 'bench_*' -perm -u+x | sort); do
	found=1
	echo "== $(basename "$exe")"
	SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null "$exe"
done
[ $found = 1 ] || echo "no benchmarks built"
