# Sourced by the test and benchmark runners: starts a private X server for
# the programs that open windows and exports its DISPLAY, or unsets DISPLAY
# when none can be started (then start_private_x_server returns 1). The
# server is killed when the sourcing shell exits.

xvfb_pid=""
xvfb_fifo=""
stop_private_x_server() {
	[ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null
	[ -n "$xvfb_fifo" ] && rm -f "$xvfb_fifo"
}
trap stop_private_x_server EXIT INT TERM

start_private_x_server() {
	display=""
	if command -v Xvfb >/dev/null 2>&1; then
		# The server picks its own free display and writes its number to us once
		# it listens: no other run on this machine can take it in between.
		xvfb_fifo=$(mktemp -u /tmp/velmora-xvfb.XXXXXX)
		mkfifo "$xvfb_fifo"
		Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$xvfb_fifo" >/dev/null 2>&1 &
		xvfb_pid=$!
		# -noreset: the server would otherwise reset whenever its last client
		# left, and a program connecting in that moment could not open its
		# window. A loaded machine can take many seconds to bring it up.
		# The number and its line end come in two writes, and the server ends
		# itself when the second finds no reader: read the whole line.
		n=$(timeout 60 head -n 1 "$xvfb_fifo")
		if [ -n "$n" ] && kill -0 $xvfb_pid 2>/dev/null; then
			display=":$n"
		else
			kill $xvfb_pid 2>/dev/null
			xvfb_pid=""
		fi
	fi
	if [ -n "$display" ]; then
		export DISPLAY=$display
		return 0
	fi
	unset DISPLAY
	return 1
}
