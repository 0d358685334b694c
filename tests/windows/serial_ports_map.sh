#!/bin/sh
# Maps COM ports in a Wine prefix, as a user maps a serial adapter, and ends the prefix's Wine
# session so that the next one's device manager lists them in SERIALCOMM:
#   serial_ports_map.sh PREFIX COM7=/path [COM12=/path ...]
# The ports are only listed by the tests, never opened; give paths that exist nowhere.
set -eu
export WINEPREFIX="$1"
export WINEDEBUG=-all
shift
for mapping in "$@"; do
  /usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Ports' /v "${mapping%%=*}" /d "${mapping#*=}" /f \
    >/dev/null
done
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
