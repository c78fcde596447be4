#!/bin/sh
# Builds the simulation's tests without optimisation (-O0) and with it (-O2),
# runs the crowd of units crossing the fixture map in each, and compares the
# final state hashes: the fixed-point simulation must not depend on how the
# compiler arranged the arithmetic.
#
#     tools/check-movement-determinism.sh [jobs]      (default 6)
#
# The builds go to build-O0/ and build-O2/ beside the sources.
set -e
JOBS=${1:-6}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TEST=MovementTest.CrowdCrossingIsDeterministic

hash_of() {
	dir="$ROOT/build-$1"
	cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-$1 -g0" "-DCMAKE_C_FLAGS=-$1 -g0" >/dev/null
	cmake --build "$dir" -j "$JOBS" --target test_simulation2 >/dev/null
	SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null "$dir/source/simulation2/test_simulation2" --gtest_filter="$TEST" |
		sed -n 's/^crowd state hash: //p'
}

O0=$(hash_of O0)
O2=$(hash_of O2)
echo "-O0: $O0"
echo "-O2: $O2"
if [ -z "$O0" ] || [ "$O0" != "$O2" ]; then
	echo "state hashes differ (or the crowd test failed)"
	exit 1
fi
echo "same state hash"
