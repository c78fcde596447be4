#!/bin/sh
# Runs every test under ctest with a private X server for the window tests,
# OpenAL's null output and no sound or joystick device required.
set -u
BUILD_DIR=${1:-build}
JOBS=${2:-8}

display=""
xvfb_pid=""
fifo=""
cleanup() {
	[ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null
	[ -n "$fifo" ] && rm -f "$fifo"
}
trap cleanup EXIT INT TERM

if command -v Xvfb >/dev/null 2>&1; then
	# The server picks its own free display and writes its number to us once it
	# listens: no other run on this machine can take it in between.
	fifo=$(mktemp -u /tmp/velmora-xvfb.XXXXXX)
	mkfifo "$fifo"
	Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
	xvfb_pid=$!
	# -noreset: the server would otherwise reset whenever its last client left,
	# and a test connecting in that moment could not open its window.
	# A loaded machine can take many seconds to bring the server up.
	n=$(timeout 60 head -n 1 "$fifo")
	if [ -n "$n" ] && kill -0 $xvfb_pid 2>/dev/null; then
		display=":$n"
	else
		kill $xvfb_pid 2>/dev/null
		xvfb_pid=""
	fi
fi

if [ -n "$display" ]; then
	export DISPLAY=$display
else
	echo "run-tests: no X server could be started; the window tests will fail" >&2
	unset DISPLAY
fi
# Windows were asked for: a window test that cannot open its window fails.
export VELMORA_EXPECT_WINDOWS=1
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" </dev/null
