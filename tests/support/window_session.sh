# Shell helpers for the tests that drive the real program's window under
# Xvfb with xdotool. Source it; it defines functions only.

# qmx42r_end_with_escape WINDOW PID: presses Escape in the window, as an
# operator closes the dialog, and waits up to 10 s for the process to end.
# Returns 1 if it is still running then.
qmx42r_end_with_escape() {
  local window=$1 pid=$2
  xdotool windowfocus --sync "$window" || true
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}
