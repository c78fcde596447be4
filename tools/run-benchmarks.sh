#!/bin/sh
# Runs every benchmark executable of the build, one after another; each prints
# its figures beside its baseline. The ones that draw get a private X server.
# Benchmarks are run on demand, never as part of the tests. A benchmark that
# fails does not stop the others; the run then ends with status 1.
set -u
BUILD_DIR=${1:-build}

. "$(dirname "$0")/private-x-server.sh"
if ! start_private_x_server; then
	echo "run-benchmarks: no X server could be started; the benchmarks that draw will fail" >&2
fi
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy

found=0
failed=""
for exe in $(find "$BUILD_DIR" -type f -name 'bench_*' -perm -u+x | sort); do
	found=1
	echo "== $(basename "$exe")"
	"$exe" </dev/null || failed="$failed $(basename "$exe")"
done
[ $found = 1 ] || echo "no benchmarks built"
if [ -n "$failed" ]; then
	echo "failed:$failed" >&2
	exit 1
fi
