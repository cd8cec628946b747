# Terminal helpers of the end-to-end scripts (sourced): a program runs in a
# terminal of its own (tmux on a private socket, a fresh server per run), and
# the script reads its screen, waits for text on it (at most 30 s, never a
# fixed time) and types. The sourcing script sets $work (its private
# directory) first.

term_sock="$work/tmux.0.sock"
term_runs=0

# fail MESSAGE: reports, shows the terminal's screen when one runs, exits 1.
fail() {
  echo "FAILED: $*" >&2
  if term_alive; then
    echo "--- screen:" >&2
    screen >&2 || true
  fi
  exit 1
}

# term_start COLS ROWS COMMAND: runs the shell command line in a fresh
# terminal; its exit code goes to $work/rc.
term_start() {
  rm -f "$work/rc"
  term_stop
  term_runs=$((term_runs + 1))
  term_sock="$work/tmux.$term_runs.sock"
  tmux -S "$term_sock" new-session -d -s S -x "$1" -y "$2" \
    "$3; echo \$? > $(printf %q "$work/rc"); exec sleep 600"
}
# term_stop: ends the terminal's server (the cleanup calls it too).
term_stop() { tmux -S "$term_sock" kill-server 2>/dev/null || true; }
term_alive() { tmux -S "$term_sock" has-session -t S 2>/dev/null; }

screen() { tmux -S "$term_sock" capture-pane -p -t S; }
on_screen() { screen | grep -qF -- "$1"; }
off_screen() { ! on_screen "$1"; }
times_on_screen() { [ "$(screen | grep -cF -- "$1")" -ge "$2" ]; }
echo_off() { stty -F "$1" -a | grep -q -- ' -echo '; }

# wait_until WHAT COMMAND...: runs the command until it succeeds; fails with
# WHAT after 30 s.
wait_until() {
  local what=$1 deadline=$((SECONDS + 30))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what"
    sleep 0.05
  done
}
wait_for() { wait_until "no '$1' on the screen" on_screen "$1"; }
wait_count() { wait_until "'$1' not $2 times on the screen" times_on_screen "$1" "$2"; }
wait_gone() { wait_until "'$1' stays on the screen" off_screen "$1"; }
# Waits until the terminal's echo is off (a password prompt reads then).
wait_no_echo() {
  wait_until "echo never turned off" echo_off "$(tmux -S "$term_sock" display -p -t S '#{pane_tty}')"
}
type_line() { tmux -S "$term_sock" send-keys -t S -l -- "$1"; tmux -S "$term_sock" send-keys -t S Enter; }
# Waits for the run's exit code and prints it.
exit_code() {
  wait_until "the program did not end" test -s "$work/rc"
  cat "$work/rc"
}
