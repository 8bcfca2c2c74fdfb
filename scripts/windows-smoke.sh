#!/usr/bin/env bash
# The check that the real Windows build starts and draws: runs the 64-bit ostrel.exe under
# Wine on a virtual X screen with packages of several editions and languages, waits for the
# windows each must show (found by title), answers them, checks the exit code and saves a
# screenshot of each window in build/windows-smoke/. Wine has no optical drive that
# answers: the runs to the main window see Windows 98 and reach a test double of ASPI
# (tools/wine-aspi) that offers the demo drive; the others stop at the no-drive windows.
# Every wait is bounded; a window that does not appear or a wrong exit code fails the
# check, naming what was missing.
#   scripts/windows-smoke.sh            build if needed, then check
# OSTREL_SMOKE_BREAK=1 expects a window that never comes, to see the check fail.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/windows-smoke
exe=$root/build/windows-x64/ostrel.exe
aspi=$root/build/windows-x64/wnaspi32.dll # the ASPI test double (tools/wine-aspi)
pack=$root/build/host-tools/tools/ostrel-pack/ostrel-pack

# What the check needs: Wine (64-bit) with its own fonts (title-bar symbols), a virtual X
# server, xprop, xdotool, ImageMagick's import for screenshots and a font with Chinese and Japanese
# glyphs.
scripts/setup.sh wine wine64 fonts-wine fonts-liberation xvfb x11-utils xdotool imagemagick fonts-wqy-microhei
scripts/build-windows.sh x64 # up to date: nothing to do

rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX=$root/build/wine-prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no desktop menu entries; our ASPI test double
# (wnaspi32.dll beside the program) over Wine's own.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;wnaspi32=n"

# A virtual X screen of its own.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.2
done

# Wine's prefix, made once.
if [ ! -f "$WINEPREFIX/.ostrel-ready" ]; then
  echo "making the Wine prefix (once)..."
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot --init >"$out/wineboot.log" 2>&1 || { echo "FAIL: wineboot did not finish"; cat "$out/wineboot.log"; exit 1; }
  timeout 120 wineserver -w || true
  touch "$WINEPREFIX/.ostrel-ready"
fi
# Wine's own fonts (Tahoma, and Marlett for the title-bar buttons) are not found where this
# Wine looks for them; the prefix's font folder holds copies.
for font in marlett.ttf tahoma.ttf tahomabd.ttf; do
  if [ -f "/usr/share/wine/fonts/$font" ] && ! cmp -s "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/$font"; then
    cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/$font"
  fi
done
# Its settings, imported whenever they differ from those it has: windows draw their own
# frames (no window manager here); the Japanese and Chinese fonts the program asks for are
# the CJK font installed above; the main-window runs (main-*.exe) see Windows 98, so that
# the program takes the ASPI path to the test double.
cat >"$out/prefix.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS Gothic"="WenQuanYi Micro Hei"
"MS PGothic"="WenQuanYi Micro Hei"
"MS Mincho"="WenQuanYi Micro Hei"
"PMingLiU"="WenQuanYi Micro Hei"
"MingLiU"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\main-en.exe]
"Version"="win98"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\main-zh.exe]
"Version"="win98"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\main-ja.exe]
"Version"="win98"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\main-wizard.exe]
"Version"="win98"
REG
if ! cmp -s "$out/prefix.reg" "$WINEPREFIX/.ostrel-settings.reg"; then
  timeout 60 wine regedit /S "$(winepath -w "$out/prefix.reg")" >/dev/null 2>&1
  timeout 60 wineserver -w || true
  cp "$out/prefix.reg" "$WINEPREFIX/.ostrel-settings.reg"
fi

# Packages: the default build description with another edition and language.
package() { # name edition language
  local options
  options=$(sed -n 's/.*"options": "\([0-9]*\)".*/\1/p' tools/ostrel-pack/default_package.json)
  options="$3${options:1}"
  sed -e "s/\"edition\": [0-9]*/\"edition\": $2/" -e "s/\"options\": \"[0-9]*\"/\"options\": \"$options\"/" \
    tools/ostrel-pack/default_package.json >"$out/$1.json"
  "$pack" make "$out/$1.json" -o "$out/$1.pkg" >/dev/null
  cp "$exe" "$out/$1.exe"
  cp "$aspi" "$out/wnaspi32.dll"
  "$pack" fill "$out/$1.pkg" "$out/$1.exe" >/dev/null
}

# Damages the package filled into the executable: the first digit of its option string
# becomes the letter x.
damage() { # exe
  local options offsets
  options=$(sed -n 's/.*"options": "\([0-9]*\)".*/\1/p' tools/ostrel-pack/default_package.json)
  offsets=$(grep -obUa -- "$options" "$1" | cut -d: -f1)
  if [ "$(echo "$offsets" | wc -w)" != 1 ]; then
    echo "FAIL: the option string is not in $1 exactly once"
    exit 1
  fi
  printf 'x' | dd of="$1" bs=1 seek="$offsets" conv=notrunc status=none
}

visible_titles() {
  local id
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    printf '  "%s"\n' "$(xdotool getwindowname "$id" 2>/dev/null)"
  done
  if [ -n "${OSTREL_SMOKE_VERBOSE:-}" ]; then
    echo "  all windows:"
    for id in $(xdotool search --name '.' 2>/dev/null); do
      printf '    %s "%s"\n' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)"
    done
    ps -eo pid,etime,args | grep -i '\.exe' | grep -v grep || true
  fi
}

# Waits (bounded) for a visible window whose title matches the extended regular expression
# (compared here, in UTF-8, rather than by xdotool); prints its id.
wait_window() { # title-regex seconds
  local end=$((SECONDS + $2)) id
  while ((SECONDS < end)); do
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ $1 ]]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.5
  done
  return 1
}

# Whether the window is gone (closed or hidden) within the given number of half seconds.
gone_within() { # window half-seconds
  for _ in $(seq "$2"); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.5
  done
  return 1
}

# Presses a key in the window until it goes away (a key can arrive before the window takes
# input); bounded.
answer() { # window key
  local attempt
  for attempt in 1 2 3 4 5; do
    xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
    xdotool key "$2" >/dev/null 2>&1 || true
    gone_within "$1" 6 && return 0
  done
  return 1
}

failures=0
name='' runner=''
# Starts the program of package $1 in locale $2 in the background; it writes its exit
# code (Wine hands back its low 8 bits) to $out/$1.rc when it ends.
start() { # name locale
  name=$1
  (
    cd "$out"
    rc=0
    LANG=$2 LC_ALL=$2 timeout 120 wine "$1.exe" >"$1.log" 2>&1 || rc=$?
    echo "$rc" >"$1.rc"
  ) &
  runner=$!
}

# Names what went wrong in the current run, shows the visible windows, saves a picture of
# the screen and ends the run.
fail() { # message
  echo "FAIL: $name: $1; visible windows:"
  visible_titles
  import -window root "$out/$name-missing.png" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  wait "$runner" || true
  failures=$((failures + 1))
}

# Waits (bounded) for the current run to end and checks its exit code.
finish() { # expected-exit
  local end=$((SECONDS + 30)) rc
  while [ ! -f "$out/$name.rc" ] && ((SECONDS < end)); do sleep 0.5; done
  if [ ! -f "$out/$name.rc" ]; then
    fail "the program did not end within 30 s of its last answer"
    return 1
  fi
  wait "$runner" || true
  rc=$(cat "$out/$name.rc")
  if [ "$rc" != "$(($1 % 256))" ]; then
    echo "FAIL: $name: exit code $rc, expected $1 (low 8 bits $(($1 % 256)))"
    failures=$((failures + 1))
    return 1
  fi
}

# Saves a picture of the window once it has finished drawing.
screenshot() { # window file
  sleep 2
  import -window "$1" "$2" 2>/dev/null || import -window root "$2"
}

# One run: start the program, wait for the window, screenshot, answer with a key, check
# the exit code.
check() { # name locale title-regex key expected-exit
  local title=$3 key=$4 expected=$5 id
  echo "== $1: expecting a window titled /$title/, exit code $expected"
  start "$1" "$2"
  id=$(wait_window "$title" 60) || { fail "no window titled /$title/ appeared within 60 s"; return; }
  screenshot "$id" "$out/$name.png"
  answer "$id" "$key" || { fail "the window /$title/ did not go away when $key was pressed"; return; }
  finish "$expected" || return
  echo "ok: $name: window shown and answered, exit code $expected"
}

# The main window's client area and its Close button (left, top, width, height), as the
# form lays them out.
main_client_width=494 main_client_height=140
close_button=(386 52 106 25)

# Clicks the main window's Close button until the window goes away (bounded). The window
# draws its own frame, so the client area's place follows from the window's size: equal
# borders left, right and below, the caption above.
click_close() { # window
  local WIDTH HEIGHT border top attempt
  eval "$(xdotool getwindowgeometry --shell "$1")"
  border=$(((WIDTH - main_client_width) / 2))
  top=$((HEIGHT - border - main_client_height))
  for attempt in 1 2 3; do
    xdotool mousemove --window "$1" $((border + close_button[0] + close_button[2] / 2)) \
      $((top + close_button[1] + close_button[3] / 2)) click 1 >/dev/null 2>&1 || true
    gone_within "$1" 10 && return 0
  done
  return 1
}

# Whether Wine gives the window a taskbar button: it marks windows without one as
# skip-taskbar for the desktop's taskbar.
taskbar_button() { # window-id
  local state
  state=$(xprop -id "$1" _NET_WM_STATE 2>/dev/null) || return 1
  [[ $state != *_NET_WM_STATE_SKIP_TASKBAR* ]]
}

# A run to the main window: on the Windows 9x family (the prefix's Windows version for
# main-*.exe) the program reaches its drive through ASPI, where the test double
# wnaspi32.dll beside it offers the demo drive. Answers the start-up notice with Yes,
# waits for the main window, screenshots it, checks that it has a taskbar button and
# closes it with its Close button.
check_main() { # name locale
  local title='^NIMBRA ND-5480S Firmware Update NB1D$' id
  echo "== $1: expecting the start-up notice, then the main window /$title/, exit code 0"
  start "$1" "$2"
  id=$(wait_window '^Warning$' 60) || { fail "no start-up notice (Warning) appeared within 60 s"; return; }
  screenshot "$id" "$out/$name-notice.png"
  # The notice, owned by the program's hidden window, has no button of its own: this also
  # shows that the taskbar state can be read at all.
  if taskbar_button "$id"; then fail "the start-up notice has a taskbar button (or its state cannot be read)"; return; fi
  answer "$id" Return || { fail "the start-up notice did not go away when Return (Yes) was pressed"; return; }
  id=$(wait_window "$title" 60) || { fail "no main window /$title/ appeared within 60 s"; return; }
  screenshot "$id" "$out/$name.png"
  taskbar_button "$id" || { fail "the main window has no taskbar button"; return; }
  click_close "$id" || { fail "the main window did not go away when its Close button was clicked"; return; }
  finish 0 || return
  echo "ok: $name: main window shown and closed, exit code 0"
}

# Clicks a button of a window by its place in the client area (left, top, width, height),
# the client area being `client_width` x `client_height`; the window draws its own frame.
click_at() { # window client-width client-height left top width height
  local WIDTH HEIGHT border top
  eval "$(xdotool getwindowgeometry --shell "$1")"
  border=$(((WIDTH - $2) / 2))
  top=$((HEIGHT - border - $3))
  xdotool mousemove --window "$1" $((border + $4 + $6 / 2)) $((top + $5 + $7 / 2)) click 1 >/dev/null 2>&1 || true
}

# Edition 2: the main window gives way to the update wizard at its first paint. Answers the
# notice, screenshots the welcome page, goes on with Enter (Next has the focus), screenshots
# the drive selection page, then Cancel and Yes to its question end the program.
check_wizard() { # name locale
  local title='^NIMBRA ND-5480S Firmware Update NB1D$' id ask
  echo "== $1: expecting the start-up notice, then the wizard /$title/, exit code 0"
  start "$1" "$2"
  id=$(wait_window '^Warning$' 60) || { fail "no start-up notice (Warning) appeared within 60 s"; return; }
  answer "$id" Return || { fail "the start-up notice did not go away when Return (Yes) was pressed"; return; }
  # The main window is shown and hidden again at once; the wizard bears its title.
  sleep 3
  id=$(wait_window "$title" 60) || { fail "no wizard /$title/ appeared within 60 s"; return; }
  screenshot "$id" "$out/$name-welcome.png"
  taskbar_button "$id" || { fail "the wizard has no taskbar button"; return; }
  xdotool windowfocus --sync "$id" >/dev/null 2>&1 || true
  xdotool key Return >/dev/null 2>&1 || true
  screenshot "$id" "$out/$name-drives.png"
  click_at "$id" 444 277 360 247 75 20
  ask=$(wait_window '^Confirm$' 20) || { fail "Cancel on the wizard asked nothing within 20 s"; return; }
  answer "$ask" Return || { fail "the question did not go away when Return (Yes) was pressed"; return; }
  finish 0 || return
  echo "ok: $name: wizard's welcome and drive selection shown, cancelled, exit code 0"
}

started=$SECONDS
# Standard edition in English: no supported drive under Wine, so the "Error" box that
# names the drive model; OK ends the program with 0.
package standard-en 0 0
check standard-en C.UTF-8 '^Error$' Return 0
# Edition 8: the same stop, with exit code 258 for the installer.
package edition8-en 8 0
check edition8-en C.UTF-8 '^Error$' Return 258
# A damaged package in the executable (the language digit of its option string made a
# letter, which the package tool would refuse to fill): the same stop as on the simulated
# PC, the error box captioned with the program's title, and exit code 1.
package damaged-en 0 0
damage "$out/damaged-en.exe"
check damaged-en C.UTF-8 '^Ostrel$' Return 1
# Edition 1: the program's own TNoProperDrive dialog, in the three languages.
package noproper-en 1 0
check noproper-en C.UTF-8 '^Firmware Updater$' Return 0
package noproper-zh 1 1
check noproper-zh zh_TW.UTF-8 'NIMBRA ND-5480S Firmware Update' Return 0
package noproper-ja 1 2
check noproper-ja ja_JP.UTF-8 'ファームウェア' Return 0
# The main window, reached through the ASPI test double, in the three languages.
package main-en 0 0
check_main main-en C.UTF-8
package main-zh 0 1
check_main main-zh zh_TW.UTF-8
package main-ja 0 2
check_main main-ja ja_JP.UTF-8
# Edition 2's wizard in place of the main window, through the same test double.
package main-wizard 2 0
check_wizard main-wizard C.UTF-8
if [ "${OSTREL_SMOKE_BREAK:-0}" = 1 ]; then
  check standard-en C.UTF-8 '^A window that never comes$' Return 0
fi
echo "Wine check took $((SECONDS - started)) s; screenshots in build/windows-smoke/"
if ((failures)); then
  echo "FAIL: $failures Wine check(s) failed"
  exit 1
fi
echo "Wine check passed"
