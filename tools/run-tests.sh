#!/bin/sh
# Runs every test under ctest with a private X server for the window tests,
# OpenAL's null output and no sound or joystick device required.
set -u
BUILD_DIR=${1:-build}
JOBS=${2:-8}

display=""
xvfb_pid=""
if command -v Xvfb >/dev/null 2>&1; then
	n=90
	while [ $n -lt 190 ]; do
		if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then
			Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
			xvfb_pid=$!
			# A loaded machine can take many seconds to bring the server up; the
			# window tests would otherwise all skip. Ready means its socket
			# exists; a server that died lost the display number to another.
			tries=0
			while [ $tries -lt 300 ] && kill -0 $xvfb_pid 2>/dev/null && [ ! -S /tmp/.X11-unix/X$n ]; do
				sleep 0.1
				tries=$((tries + 1))
			done
			if kill -0 $xvfb_pid 2>/dev/null && [ -S /tmp/.X11-unix/X$n ]; then
				display=":$n"
				break
			fi
			kill $xvfb_pid 2>/dev/null
			xvfb_pid=""
		fi
		n=$((n + 1))
	done
fi

cleanup() { [ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null; }
trap cleanup EXIT INT TERM

if [ -n "$display" ]; then
	export DISPLAY=$display
else
	# The window tests then skip, each saying why.
	echo "run-tests: no X server could be started; the window tests will be skipped" >&2
	unset DISPLAY
	export SDL_VIDEODRIVER=dummy
fi
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" </dev/null
