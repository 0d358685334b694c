#!/usr/bin/env bash
# scripts/run on a machine without a display: the checks come before anything is built, the
# window is served on the loopback alone, a second emulator on the same link is refused, and a
# runtime folder another user could control is refused. In every mode, with a display or without,
# the window runs on the demonstration's own settings file and the user's are left as they are.
#   run_command_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"
run="$source_dir/scripts/run"
work="$(mktemp -d)"
chmod 0755 "$work"
failures=0
started=()

cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME CONDITION-STATUS [DETAILS]
  if [ "$2" -eq 0 ]; then
    echo "ok    $1"
  else
    echo "FAIL  $1${3:+: $3}"
    failures=$((failures + 1))
  fi
}

# Without a display, as a newcomer on a server runs it.
headless() {
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}

private() {  # a fresh private runtime folder
  local dir="$work/$1"
  mkdir -m 0700 "$dir"
  echo "$dir"
}

# The user's own settings, as on a station's computer: the encoder on air is their port. They are
# where the library looks (~/.config, $XDG_CONFIG_HOME, the file $RDS_DLL_INI names), with an old
# time stamp, and copies keep what they held.
user_home="$work/home"
user_config="$work/config"
user_files=("$user_home/.config/kem_rds/rds_dll.ini" "$user_config/kem_rds/rds_dll.ini"
  "$work/station/rds_dll.ini")
mkdir "$work/before"
for index in "${!user_files[@]}"; do
  file="${user_files[$index]}"
  mkdir -p "$(dirname "$file")"
  printf '[Strings]\n1="/dev/ttyS0"\n2="ON AIR %s"\n\n[Numbers]\n1=49665\n8=10\n' "$index" > "$file"
  touch -d @1577836800 "$file"
  cp -p "$file" "$work/before/$index"
done
# The environments a user may have: settings in ~/.config alone, or also $XDG_CONFIG_HOME, or
# $RDS_DLL_INI set as well.
user_environments=("HOME=$user_home"
  "HOME=$user_home XDG_CONFIG_HOME=$user_config"
  "HOME=$user_home XDG_CONFIG_HOME=$user_config RDS_DLL_INI=${user_files[2]}")
environment_names=("settings in ~/.config" "settings in XDG_CONFIG_HOME" "RDS_DLL_INI set")

user_settings_changed() {  # the user's settings files whose bytes or time stamp changed
  local index file
  for index in "${!user_files[@]}"; do
    file="${user_files[$index]}"
    if ! cmp -s "$file" "$work/before/$index" ||
      [ "$(stat -c %Y "$file")" != "$(stat -c %Y "$work/before/$index")" ]; then
      echo "$file"
    fi
  done
}

mode_arguments() {  # mode_arguments MODE: scripts/run's arguments for plain, mpx, uecp, ascii
  case "$1" in
    plain) ;;
    mpx) echo "--mpx $work/rds.wav" ;;
    *) echo "--$1" ;;
  esac
}

demo_settings() {  # demo_settings RUNTIME MODE: the settings file the mode's window must get
  case "$2" in
    uecp|ascii) echo "$1/kem_rds/$2-demo.ini" ;;
    *) echo "$1/kem_rds/demo.ini" ;;
  esac
}

# The settings file that the window started by run command $1 was given (RDS_DLL_INI in its
# environment), waiting up to 10 s for the window to start.
window_settings() {
  local _ pid
  for _ in $(seq 100); do
    for pid in $(descendants "$1"); do
      if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = KEM_RDS ]; then
        tr '\0' '\n' < "/proc/$pid/environ" | sed -n 's/^RDS_DLL_INI=//p'
        return 0
      fi
    done
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "(no window)"
  return 1
}

descendants() {
  local pid children
  for pid in "$@"; do
    echo "$pid"
    children="$(ps -o pid= --ppid "$pid" 2>/dev/null)"
    [ -n "$children" ] && descendants $children
  done
}

# --- The display check comes before the build: a cmake that records its call stands in.
stub="$work/stub"
mkdir "$stub"
printf '#!/bin/sh\necho "CMAKE CALLED" >&2\nexit 1\n' > "$stub/cmake"
chmod +x "$stub/cmake"
rt="$(private nodisplay)"
output="$(headless PATH="$stub:$PATH" XDG_RUNTIME_DIR="$rt" "$run" 2>&1)"
message_line="$(grep -n 'ssh -L 5900:127.0.0.1:' <<<"$output" | head -1 | cut -d: -f1)"
cmake_line="$(grep -n 'CMAKE CALLED' <<<"$output" | head -1 | cut -d: -f1)"
[ -n "$message_line" ] && [ -n "$cmake_line" ] && [ "$message_line" -lt "$cmake_line" ]
check "without a display the VNC message comes before any build" $? "$output"

output="$(QT_QPA_PLATFORM=vnc:size=800x600:port=5900 XDG_RUNTIME_DIR="$(private qtvnc)" \
  PATH="$stub:$PATH" "$run" 2>&1)"
status=$?
[ $status -ne 0 ] && grep -q 'every network interface' <<<"$output" && ! grep -q 'CMAKE CALLED' <<<"$output"
check "Qt's VNC platform, which listens everywhere without a password, is refused" $? "$output"

# --- The RDS signal: a file is passed to the emulator by its full path, with a pilot; standard
# output is refused, as the emulator's monitor owns it here.
output="$(cd "$work" && headless XDG_RUNTIME_DIR="$(private mpx-file)" "$run" --dry-run --mpx rds.wav 2>&1)"
[ $? -eq 0 ] && grep -q -- "--mpx $work/rds.wav --pilot" <<<"$output"
check "--mpx FILE reaches the emulator with its full path and a pilot" $? "$output"
output="$(headless XDG_RUNTIME_DIR="$(private mpx-stdout)" "$run" --dry-run --mpx - 2>&1)"
[ $? -eq 2 ] && grep -q 'monitor' <<<"$output"
check "--mpx - is refused" $? "$output"

# --- Each mode, with a display or without, says it runs the window on a settings file of its own,
# whatever settings the user has, and leaves theirs as they are.
for mode in plain mpx uecp ascii; do
  for display in "" ":99"; do
    for which in "${!user_environments[@]}"; do
      environment="${user_environments[$which]}"
      rt="$(private "dry-$mode${display:+-display}-$which")"
      output="$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u RDS_DLL_INI \
        DISPLAY="$display" XDG_RUNTIME_DIR="$rt" $environment \
        "$run" $(mode_arguments "$mode") --dry-run 2>&1)"
      status=$?
      line="The window's settings file for this demonstration: $(demo_settings "$rt" "$mode") (your own settings are not read or changed)."
      changed="$(user_settings_changed)"
      [ $status -eq 0 ] && grep -qxF "$line" <<<"$output" && [ -z "$changed" ]
      check "--dry-run $mode${display:+ with a display}, ${environment_names[$which]}: the window's own settings file is named" \
        $? "changed: $changed; output: $output"
    done
  done
done

# --- Runtime folders another user could control.
if [ "$(id -u)" -ne 0 ]; then
  echo "the runtime folder cases need root (to make folders of another user)"
  exit 77
fi
foreign="$work/foreign"
mkdir -m 0700 "$foreign"
chown 65534:65534 "$foreign"
output="$(headless XDG_RUNTIME_DIR="$foreign" "$run" --dry-run 2>&1)"
[ $? -ne 0 ] && grep -q 'belongs to user' <<<"$output"
check "an XDG_RUNTIME_DIR owned by another user is refused" $? "$output"

open="$work/open"
mkdir "$open"
chmod 0777 "$open"
output="$(headless XDG_RUNTIME_DIR="$open" "$run" --dry-run 2>&1)"
[ $? -ne 0 ] && grep -q 'can be written by other users' <<<"$output"
check "a runtime folder others can write to is refused" $? "$output"

ln -s "$(private target)" "$work/link"
output="$(headless XDG_RUNTIME_DIR="$work/link" "$run" --dry-run 2>&1)"
[ $? -ne 0 ] && grep -q 'is a link' <<<"$output"
check "a runtime folder that is a link is refused" $? "$output"

# The fallback /tmp/kem_rds-<uid>, made first by someone else: run as a user with no folder of
# its own there (uid 65533), after root made that folder.
user=65533
fallback="/tmp/kem_rds-$user"
if [ -e "$fallback" ]; then
  echo "FAIL  $fallback exists already; remove it to run this case"
  failures=$((failures + 1))
else
  mkdir -m 0700 "$fallback"
  output="$(headless -u XDG_RUNTIME_DIR setpriv --reuid $user --regid $user --clear-groups \
    "$run" --dry-run 2>&1)"
  [ $? -ne 0 ] && grep -q 'belongs to user root' <<<"$output"
  check "a /tmp/kem_rds-<uid> made by another user is refused" $? "$output"
  rmdir "$fallback"
  # Made by the user itself: mode 0700, and taken.
  output="$(headless -u XDG_RUNTIME_DIR setpriv --reuid $user --regid $user --clear-groups \
    "$run" --dry-run 2>&1)"
  status=$?
  [ $status -eq 0 ] && [ "$(stat -c '%u %a' "$fallback")" = "$user 700" ]
  check "a missing /tmp/kem_rds-<uid> is made private and used" $? "$output"
  rm -rf "$fallback"
fi

# --- A whole run without a display, in each protocol: what listens, who may open the display,
# what a command line shows, and a second start.
listening_beyond_loopback() {  # the listening sockets of the given pids not on the loopback
  local pids="$1"
  ss -ltnpH 2>/dev/null | while read -r _ _ _ local _ users; do
    for pid in $pids; do
      if grep -q "pid=$pid," <<<"$users"; then
        case "$local" in
          127.0.0.1:*|\[::1\]:*) ;;
          *) echo "$local $users" ;;
        esac
      fi
    done
  done
}

# Every command line of the display's programs, recorded before the real program runs: a
# secret there is visible to every user in the process list.
spy="$work/spy"
mkdir "$spy"
for program in Xvfb x11vnc xauth; do
  real="$(command -v "$program")"
  printf '#!/bin/sh\necho "%s $*" >> "%s"\nexec "%s" "$@"\n' "$program" "$work/commands.log" "$real" \
    > "$spy/$program"
  chmod +x "$spy/$program"
done

modes=(plain mpx uecp ascii)
for index in "${!modes[@]}"; do
  mode="${modes[$index]}"
  arguments="$(mode_arguments "$mode")"
  name="whole run${arguments:+ $mode}"
  rt="$(private "whole-$mode")"
  log="$work/run-$mode.log"
  : > "$work/commands.log"
  which=$((index % ${#user_environments[@]}))
  environment="${user_environments[$which]}"
  headless -u XDG_CONFIG_HOME -u RDS_DLL_INI XDG_RUNTIME_DIR="$rt" $environment KEM_UECP_PORT=0 \
    KEM_ASCII_PORT=0 PATH="$spy:$PATH" "$run" --build-dir "$build_dir" $arguments > "$log" 2>&1 &
  runner=$!
  started+=("$runner")
  for _ in $(seq 300); do
    grep -q 'served by VNC on 127.0.0.1' "$log" && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'served by VNC on 127.0.0.1' "$log"
  check "$name: the window is served by VNC" $? "$(cat "$log")"
  sleep 1  # the window starts up
  pids="$(descendants "$runner")"
  grep -q x11vnc <<<"$(ps -o comm= -p "$(tr '\n' ',' <<<"$pids" | sed 's/,$//')")"
  check "$name: x11vnc runs" $?
  # RFB 3.8: the server offers its security types after the version exchange; type 1 (None)
  # would let any user of this machine drive the window.
  vnc_port="$(sed -n 's/.*served by VNC on 127.0.0.1:\([0-9]*\).*/\1/p' "$log" | head -n 1)"
  offer="$(exec 3<>"/dev/tcp/127.0.0.1/$vnc_port" && head -c 12 <&3 >/dev/null \
    && printf 'RFB 003.008\n' >&3 && timeout 5 head -c 2 <&3 | od -An -tu1 | tr -s ' ')"
  [ "$offer" = " 1 2" ]
  check "$name: the VNC server asks for a password (offers: $offer)" $? "$(cat "$log")"
  grep -q 'its password for this run: [A-Za-z0-9]' "$log"
  check "$name: the run prints the VNC password" $? "$(cat "$log")"
  password="$(sed -n 's/.*its password for this run: \([A-Za-z0-9]*\).*/\1/p' "$log" | head -n 1)"
  authority="$rt/kem_rds/xvfb.auth"
  cookie="$(xauth -f "$authority" list 2>/dev/null | awk 'NR == 1 { print $3 }')"
  [ -n "$password" ] && [ -n "$cookie" ] && ! grep -qF -e "$password" -e "$cookie" "$work/commands.log"
  check "$name: neither the VNC password nor the display's cookie is on a command line" $? \
    "$(cat "$work/commands.log")"

  # The display takes only clients with this run's cookie; no other user may read it.
  grep -q '^Xvfb .*-auth ' "$work/commands.log" && [ "$(stat -c '%a' "$authority")" = 600 ]
  check "$name: Xvfb runs with an authority file of mode 0600" $? "$(cat "$work/commands.log")"
  display=":$(cat "$rt/kem_rds/xvfb.display")"
  DISPLAY="$display" XAUTHORITY="$authority" timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1
  check "$name: a client with the cookie opens the display" $?
  ! DISPLAY="$display" XAUTHORITY="$work/no-such-authority" timeout 10 \
    xdotool getdisplaygeometry >/dev/null 2>&1
  check "$name: a client without the cookie is refused" $?
  ! env -i DISPLAY="$display" HOME=/nonexistent timeout 10 setpriv --reuid 65533 --regid 65533 \
    --clear-groups xdotool getdisplaygeometry >/dev/null 2>&1
  check "$name: another user of this machine is refused" $?
  beyond="$(listening_beyond_loopback "$pids")"
  all="$(ss -ltnpH | grep -E "$(tr '\n' '|' <<<"$pids" | sed 's/|$//; s/[0-9]\+/pid=&,/g')")"
  [ -z "$beyond" ] && [ -n "$all" ]
  check "$name: nothing listens beyond 127.0.0.1 and ::1" $? "beyond: $beyond; all: $all"

  second="$(headless XDG_RUNTIME_DIR="$rt" "$run" $arguments --dry-run 2>&1)"
  [ $? -ne 0 ] && grep -q 'already serves' <<<"$second"
  check "$name: a second emulator on the same link is refused" $? "$second"

  demo="$(demo_settings "$rt" "$mode")"
  settings="$(window_settings "$runner")"
  [ "$settings" = "$demo" ]
  check "$name (${environment_names[$which]}): the window runs on its own settings file"  $? "it got: $settings"
  case "$mode" in
    uecp|ascii)
      grep -qi "^Protocol=$mode\$" "$demo" && grep -q '^1="tcp://127.0.0.1:[1-9]' "$demo"
      check "$name: a settings file of its own names the emulator's TCP port" $? "$(cat "$demo" 2>&1)"
      ;;
    *)
      ! grep -q '^Protocol=' "$demo" && grep -qxF "1=\"$rt/kem_rds/encoder\"" "$demo"
      check "$name: a settings file of its own names the emulator's link" $? "$(cat "$demo" 2>&1)"
      ;;
  esac

  kill -TERM "$runner"
  wait "$runner" 2>/dev/null
  changed="$(user_settings_changed)"
  [ -z "$changed" ]
  check "$name: the user's settings files are as they were" $? "changed: $changed"
  left=""
  for pid in $pids; do
    [ "$pid" != "$runner" ] && kill -0 "$pid" 2>/dev/null && left="$left $pid"
  done
  [ -z "$left" ]
  check "$name: stopping the run command stops everything it started" $? "left:$left"
done

# --- A whole run on a display of the user's (here an Xvfb with a cookie of its own).
display_auth="$work/display.auth"
(umask 077 && : > "$display_auth")
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
printf 'add :0 . %s\n' "$cookie" | xauth -q -f "$display_auth" source -
Xvfb -displayfd 5 -auth "$display_auth" -nolisten tcp -screen 0 1024x768x24 \
  5> "$work/display.number" 2> "$work/display.err" &
started+=("$!")
for _ in $(seq 50); do
  grep -qE '^[0-9]+$' "$work/display.number" && break
  sleep 0.1
done
number="$(cat "$work/display.number")"
printf 'add :%s . %s\n' "$number" "$cookie" | xauth -q -f "$display_auth" source -
rt="$(private whole-display)"
log="$work/run-display.log"
which=2
environment="${user_environments[$which]}"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$number" XAUTHORITY="$display_auth" \
  XDG_RUNTIME_DIR="$rt" $environment "$run" --build-dir "$build_dir" > "$log" 2>&1 &
runner=$!
started+=("$runner")
settings="$(window_settings "$runner")"
[ "$settings" = "$rt/kem_rds/demo.ini" ]
check "whole run on a display (${environment_names[$which]}): the window runs on the demonstration's settings file" \
  $? "it got: $settings; $(cat "$log")"
kill -TERM "$runner"
wait "$runner" 2>/dev/null
changed="$(user_settings_changed)"
[ -z "$changed" ]
check "whole run on a display: the user's settings files are as they were" $? "changed: $changed"

[ $failures -eq 0 ]
