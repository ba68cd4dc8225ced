# Shell helpers for the tests that drive the real program's window under
# Xvfb with xdotool. Source it; it defines functions only.

# qmx42r_end_with_escape WINDOW PID [PATIENCE]: presses Escape in the window,
# as an operator closes the dialog, and waits for the process to end, at
# most PATIENCE seconds (60 unless given; one that ends takes a fraction of
# a second). Returns 1 if it is still running then.
qmx42r_end_with_escape() {
  local window=$1 pid=$2 patience=${3:-60}
  local limit=$(($(date +%s) + patience))
  xdotool windowfocus --sync "$window" || true
  xdotool key --clearmodifiers Escape
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}
