# Shell helpers for the tests that drive the real program's window under
# Xvfb with xdotool. Source it; it defines functions only.

# wait_for COMMAND...: runs COMMAND until it succeeds, at most $patience
# seconds (the caller's setting). Returns 1 if it has not succeeded then.
wait_for() {
  local limit=$(($(date +%s) + patience))
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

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

# qmx42r_settled_screenshot FILE [PATIENCE]: saves a screenshot of the whole
# screen once two grabs in a row come out alike, so that nothing still on its
# way to the X server is missing; at most PATIENCE seconds (60 unless given).
# Returns 1 if the screen did not settle then.
qmx42r_settled_screenshot() {
  local file=$1 patience=${2:-60}
  local limit=$(($(date +%s) + patience))
  local previous="" current
  while :; do
    current=$(import -window root -depth 8 rgb:- | md5sum)
    [ "$current" = "$previous" ] && break
    previous=$current
    [ "$(date +%s)" -lt "$limit" ] || return 1
  done
  import -window root "$file"
}
