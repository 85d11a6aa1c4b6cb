#!/usr/bin/env bash
# The console layer in tmux, 80 x 50: term_demo draws a known picture that
# capture-pane -e reads back with its colours, takes keys and an SGR click
# sent with send-keys, and leaves the terminal as it found it, whether it
# ends normally, through the fatal path or by SIGTERM; an 80 x 30 pane is
# refused with the 50-row message.
#
#   tmux_test.sh PATH/TO/term_demo
set -uo pipefail
export LC_ALL=C.UTF-8
demo=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }

work=$(mktemp -d)
sock="mixlot-console-test-$$"
t() { tmux -L "$sock" "$@"; }
cleanup() { t kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
same() { [ "$1" = "$2" ] || { printf '  expected: %q\n  got:      %q\n' "$2" "$1"; return 1; }; }
contains() { case "$1" in *"$2"*) return 0 ;; esac; printf '  %q\n  does not contain %q\n' "$1" "$2"; return 1; }

# Waits (up to 10 s) until file $1 holds a line matching $2.
wait_line() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "  timed out waiting for '$2' in $1"
  return 1
}

printf 'set -g status off\nset -g default-terminal tmux-256color\nset -g escape-time 0\n' >"$work/tmux.conf"
t -f "$work/tmux.conf" new-session -d -s demo -x 80 -y 50 "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile" ||
  { echo "tmux would not start"; exit 1; }
sleep 0.3

state() {
  t display -p -t demo '#{pane_width}x#{pane_height} alt=#{alternate_on} cursor=#{cursor_flag} any=#{mouse_any_flag} sgr=#{mouse_sgr_flag} std=#{mouse_standard_flag} btn=#{mouse_button_flag} wrap=#{wrap_flag} keypad=#{keypad_flag} kcursor=#{keypad_cursor_flag} insert=#{insert_flag} origin=#{origin_flag}'
}

# Runs a shell command in the pane and waits for it to finish.
run=0
in_pane() {
  run=$((run + 1))
  rm -f "$work/done.$run"
  t send-keys -t demo "$1; echo \$? > $work/done.$run" Enter
  wait_line "$work/done.$run" '.'
}

# Starts term_demo in the pane (environment $1) and waits for its READY.
start_demo() {
  run=$((run + 1))
  rm -f "$work/log" "$work/rc"
  t send-keys -t demo "clear; stty -g > $work/stty.before; $1 $demo $work/log; echo \$? > $work/rc; stty -g > $work/stty.after" Enter
}
wait_end() { wait_line "$work/rc" '.' && sleep 0.1; }
restored() {
  same "$(state)" "$before" &&
    same "$(cat "$work/stty.after")" "$(cat "$work/stty.before")"
}

before=$(state)
check "pane is 80 x 50" contains "$before" "80x50 alt=0"

# 1. The picture, in 24-bit colour.
start_demo "COLORTERM=truecolor"
check "demo starts" wait_line "$work/log" '^READY'
sleep 0.2
t capture-pane -e -p -t demo >"$work/rgb"
t capture-pane -p -t demo >"$work/plain"
rgb() { sed -n "$1p" "$work/rgb"; }
esc=$'\e'
check "title row: white on red" contains "$(rgb 1)" "${esc}[38;2;255;255;255m${esc}[48;2;170;0;0m MIXLOT console test"
check "the 16 foreground colours" contains "$(rgb 3)" \
  "0${esc}[38;2;0;0;170m${esc}[48;2;0;0;0m1${esc}[38;2;0;170;0m2${esc}[38;2;0;170;170m3${esc}[38;2;170;0;0m4${esc}[38;2;170;0;170m5${esc}[38;2;170;85;0m6${esc}[38;2;170;170;170m7${esc}[38;2;85;85;85m8${esc}[38;2;85;85;255m9${esc}[38;2;85;255;85mA${esc}[38;2;85;255;255mB${esc}[38;2;255;85;85mC${esc}[38;2;255;85;255mD${esc}[38;2;255;255;85mE${esc}[38;2;255;255;255mF"
check "the 8 background colours" contains "$(rgb 4)" \
  "0${esc}[48;2;0;0;170m1${esc}[48;2;0;170;0m2${esc}[48;2;0;170;170m3${esc}[48;2;170;0;0m4${esc}[48;2;170;0;170m5${esc}[48;2;170;85;0m6${esc}[48;2;170;170;170m7"
check "CP437 0x01..0x1F" same "$(sed -n 6p "$work/plain")" " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
check "CP437 0xB0..0xDF" same "$(sed -n 7p "$work/plain")" " ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
check "blinking yellow" contains "$(rgb 8)" "${esc}[5m${esc}[38;2;255;255;85mBLINK"
box=$(sed -n '23,28p' "$work/plain" | while IFS= read -r line; do cell=${line:34:12}; printf '%s|\n' "${cell%"${cell##*[! ]}"}"; done)
check "box and its shadow" same "$box" "$(printf '%s|\n' '' '           ▒' '  BOX      ▒' '           ▒' '           ▒' ' ▒▒▒▒▒▒▒▒▒▒▒')"

# 2. Keys and a click.
t send-keys -t demo Up Down Left Right F1 F10 Home End PPage NPage BTab Tab Enter BSpace a Z 7 M-x M-q
sleep 0.3
t send-keys -t demo Escape
sleep 0.3
t send-keys -t demo -H 1b 5b 3c 33 35 3b 31 30 3b 35 4d  # moved to (10,5)
sleep 0.2
t capture-pane -e -p -t demo >"$work/pointer"
t send-keys -t demo -H 1b 5b 3c 30 3b 31 30 3b 35 4d  # left press at (10,5)
sleep 0.2
t send-keys -t demo -H 1b 5b 3c 30 3b 31 30 3b 35 6d  # and release
sleep 0.2
t send-keys -t demo -H 1b 5b 3c 32 3b 38 30 3b 35 30 4d  # right press at (80,50)
sleep 0.2
t send-keys -t demo -H 1b 5b 3c 32 3b 38 30 3b 35 30 6d  # and release
check "keys logged" wait_line "$work/log" '^MOUSE 0 632 392'
keys=$(grep '^KEY' "$work/log" | cut -d' ' -f2 | tr '\n' ' ')
check "keys as PC bytes" same "$keys" \
  "00 48 00 50 00 4B 00 4D 00 3B 00 44 00 47 00 4F 00 49 00 51 00 0F 09 0D 08 61 5A 37 00 2D 00 10 1B "
mouse=$(grep '^MOUSE' "$work/log" | tr '\n' '|')
check "click as mouse states" same "$mouse" "MOUSE 1 72 32|MOUSE 0 72 32|MOUSE 2 632 392|MOUSE 0 632 392|"
# The pointer: the cell keeps its character, its attribute 0x07 XOR 0x4F = 0x48.
check "pointer drawn at its cell" contains "$(sed -n 5p "$work/pointer")" "${esc}[38;2;85;85;85m${esc}[48;2;170;0;0m "
check "screen echoes the keys" contains "$(t capture-pane -p -t demo | sed -n 10p)" \
  "00 2D 00 10 1B"

t send-keys -t demo q
check "normal end" wait_end
check "exit status 0" same "$(cat "$work/rc")" "0"
check "terminal restored after a normal end" restored
check "screen after a normal end" contains "$(t capture-pane -p -t demo)" "term_demo: the end"

# 3. Sixteen colours: the terminal's own, nearest to the PC's.
start_demo "env -u COLORTERM"
check "demo starts (16 colours)" wait_line "$work/log" '^READY'
sleep 0.2
ansi=$(t capture-pane -e -p -t demo | sed -n 3p)
check "16-colour foregrounds" contains "$ansi" \
  "0${esc}[34m${esc}[40m1${esc}[32m2${esc}[36m3${esc}[31m4${esc}[35m5${esc}[33m6${esc}[37m7${esc}[90m8${esc}[94m9${esc}[92mA${esc}[96mB${esc}[91mC${esc}[95mD${esc}[93mE${esc}[97mF"

# 4. The fatal path: restored first, then the message.
t send-keys -t demo f
check "fatal end" wait_end
check "fatal exit status 1" same "$(cat "$work/rc")" "1"
check "terminal restored after a fatal error" restored
screen=$(t capture-pane -p -t demo)
check "fatal message on the restored screen" contains "$screen" \
  "Error: term_demo was asked to fail.
     : File not found"

# 5. SIGTERM.
start_demo ""
check "demo starts (SIGTERM)" wait_line "$work/log" '^READY'
kill -TERM "$(sed -n 's/^READY //p' "$work/log")"
check "SIGTERM end" wait_end
check "SIGTERM exit status" same "$(cat "$work/rc")" "143"
check "terminal restored after SIGTERM" restored

# 6. Scrolls: rows moved by a scroll region, columns by characters deleted
# and inserted; what the pane then shows is what a full redraw (SIGWINCH)
# draws, colours and all.
start_demo ""
check "demo starts (scrolls)" wait_line "$work/log" '^READY'
sleep 0.2
t pipe-pane -o -t demo "cat > $work/sent"
for k in v v h v h h v; do
  t send-keys -t demo "$k"
  sleep 0.15
done
check "scroll keys logged" wait_line "$work/log" '^KEY 76$'
sleep 0.3
t pipe-pane -t demo
t capture-pane -e -p -t demo >"$work/scrolled"
kill -WINCH "$(sed -n 's/^READY //p' "$work/log")"
sleep 0.5
t capture-pane -e -p -t demo >"$work/redrawn"
check "scrolled screen is the redrawn one" same "$(cat "$work/scrolled")" "$(cat "$work/redrawn")"
check "rows moved by a scroll region" grep -qF "${esc}[30;49r${esc}[30;1H${esc}[M${esc}[r" "$work/sent"
check "columns moved by characters deleted and inserted" grep -qF "${esc}[14P${esc}[56C${esc}[14@" "$work/sent"
t send-keys -t demo q
check "scrolls: normal end" wait_end
check "terminal restored after the scrolls" restored

# 7. A pane of 80 x 30 cannot show the screen: refused, restored.
t resize-window -t demo -x 80 -y 30
sleep 0.2
before=$(state)
check "pane is 80 x 30" contains "$before" "80x30 alt=0"
start_demo ""
check "small pane end" wait_end
check "small pane exit status 1" same "$(cat "$work/rc")" "1"
check "small pane refused" grep -q '^REFUSED' "$work/log"
check "refusal message" contains "$(t capture-pane -p -t demo)" \
  "Sorry this program will only RUN with VGA cards capable of 50 line text mode."
check "terminal restored after the refusal" restored

echo "tmux: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
