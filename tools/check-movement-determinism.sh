#!/bin/sh
# Builds the simulation's tests without optimisation (g++ -O0), with it
# (g++ -O2) and with clang (-O2), runs the movement scenarios in each (the
# crowd crossing the fixture map and the long game with AI players, saved and
# loaded half-way) and compares their state hashes with the ones recorded in
# tools/movement-hashes.txt: the fixed-point simulation must not depend on the
# compiler, and a faster simulation must compute the same states.
#
#     tools/check-movement-determinism.sh [jobs] [builds]
#
# jobs defaults to 6, builds to "o0 o2 clang"; the builds go to build-o0/,
# build-o2/ and build-clang/ beside the sources.
set -e
JOBS=${1:-6}
BUILDS=${2:-o0 o2 clang}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RECORDED="$ROOT/tools/movement-hashes.txt"
TESTS='MovementTest.CrowdCrossingIsDeterministic:MovementTest.DISABLED_LongGameWithAIPlayers'

configure() {
	dir="$ROOT/build-$1"
	[ -f "$dir/build.ninja" ] && return 0
	case $1 in
	o0) cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O0 -g0" "-DCMAKE_C_FLAGS=-O0 -g0" ;;
	o2) cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O2 -g0" "-DCMAKE_C_FLAGS=-O2 -g0" ;;
	clang) CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
	*) echo "unknown build $1 (o0, o2 or clang)" >&2; exit 2 ;;
	esac >/dev/null
}

# "name hash" lines of one build's scenarios.
hashes_of() {
	configure "$1"
	cmake --build "$ROOT/build-$1" -j "$JOBS" --target test_simulation2 >/dev/null
	SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null "$ROOT/build-$1/source/simulation2/test_simulation2" \
		--gtest_filter="$TESTS" --gtest_also_run_disabled_tests |
		sed -n -e 's/^crowd state hash: /crowd /p' -e 's/^game at turn \([0-9]*\) state hash: /game-\1 /p'
}

expected=$(grep -v '^#' "$RECORDED")
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
printf '%s\n' "$expected" > "$tmp"
status=0
for b in $BUILDS; do
	got=$(hashes_of "$b")
	if [ "$got" = "$expected" ]; then
		echo "$b: the recorded hashes"
	else
		echo "$b: hashes differ from $RECORDED (or a scenario failed):"
		printf '%s\n' "$got" | diff -u --label recorded --label "$b" "$tmp" - || true
		status=1
	fi
done
exit $status
