#!/bin/sh
# Runs every benchmark executable of the build, one after another; each prints
# its figures beside its baseline. The ones that draw get a private X server.
# Benchmarks are run on demand, never as part of the tests. A benchmark that
# fails does not stop the others; the run then ends with status 1. A benchmark
# fails when it exits with an error or when its output holds a logged error or
# a failed assertion: figures measured beside error reports measure the reports.
set -u
BUILD_DIR=${1:-build}

. "$(dirname "$0")/private-x-server.sh"
if ! start_private_x_server; then
	echo "run-benchmarks: no X server could be started; the benchmarks that draw will fail" >&2
fi
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy

found=0
failed=""
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for exe in $(find "$BUILD_DIR" -type f -name 'bench_*' -perm -u+x | sort); do
	found=1
	name=$(basename "$exe")
	echo "== $name"
	# The exit status of the benchmark, not of tee, decides.
	{ "$exe" </dev/null 2>&1; echo $? >"$output.status"; } | tee "$output"
	status=$(cat "$output.status"); rm -f "$output.status"
	if [ "$status" != 0 ]; then
		failed="$failed $name"
	elif grep -q -E '^(ERROR: |.*Assertion failed: )' "$output"; then
		echo "run-benchmarks: $name logged an error or a failed assertion:" >&2
		grep -m 3 -E '^(ERROR: |.*Assertion failed: )' "$output" >&2
		failed="$failed $name"
	fi
done
[ $found = 1 ] || echo "no benchmarks built"
if [ -n "$failed" ]; then
	echo "failed:$failed" >&2
	exit 1
fi
