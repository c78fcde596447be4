#!/bin/sh
# Runs every test under ctest with a private X server for the window tests,
# OpenAL's null output and no sound or joystick device required.
set -u
BUILD_DIR=${1:-build}
JOBS=${2:-8}

. "$(dirname "$0")/private-x-server.sh"
if ! start_private_x_server; then
	echo "run-tests: no X server could be started; the window tests will fail" >&2
fi
# Windows were asked for: a window test that cannot open its window fails.
export VELMORA_EXPECT_WINDOWS=1
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" </dev/null
