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
#   scripts/windows-smoke.sh --repeat N [silent]
#                                       the English update run alone (or the silent run of
#                                       two drives), N times in a row; fails unless every
#                                       run has the same outcome
# OSTREL_SMOKE_BREAK=1 expects a window that never comes, to see the check fail.
# OSTREL_SMOKE_DROP_PAGE=1 gives the English update run a drive whose flash drops one page
# unnoticed, to see the check fail on the flash it leaves.
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=0 repeated=update
if [ "${1:-}" = --repeat ]; then
  repeat=${2:?usage: scripts/windows-smoke.sh [--repeat N [silent]]}
  repeated=${3:-update}
fi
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
{
  cat <<'REG'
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
REG
  # Every program name the runs below use (main-*.exe and update-*.exe) sees Windows 98.
  for setting_name in main-en main-zh main-ja main-wizard update-en update-zh update-ja update-refused update-silent; do
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s.exe]\n"Version"="win98"\n' "$setting_name"
  done
} >"$out/prefix.reg"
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
# An update run's program lies in a folder of its own (the double's files beside it): $3.
start() { # name locale [folder]
  name=$1
  rm -f "$out/${3:-.}/wnaspi32-report.json"
  (
    cd "$out/${3:-.}"
    rc=0
    LANG=$2 LC_ALL=$2 timeout 120 wine "$1.exe" "${@:4}" >"$out/$1.log" 2>&1 || rc=$?
    echo "$rc" >"$out/$1.rc"
  ) &
  runner=$!
}

# Names what went wrong in the current run, shows the visible windows, saves a picture of
# the screen and ends the run.
fail() { # message
  echo "FAIL: $name: $1; visible windows:"
  visible_titles
  local report
  for report in "$out/$name/wnaspi32-report.json" "$out/wnaspi32-report.json"; do
    if [ -f "$report" ] && grep -q '"error"' "$report"; then
      echo "  the ASPI test double: $(sed -n 's/.*"error": \(.*\)/\1/p' "$report")"
    fi
  done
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

# The update runs. The ASPI test double (tools/wine-aspi) holds the simulated PC's own drive
# there, described in wnaspi32.json beside it: the default package's drive with an old
# firmware (NB1B) in its flash, its time 20 times faster than the clock. Each run has a
# folder of its own (the program, the double, its description and its report).
#
# The images: the package's new one, made from the build description's recipe, and an old
# one: the same boot area (the first 64 KiB, which the drive keeps when a commit leaves it
# out), another seed after it, so that every other page of the new image differs from the
# old flash.
recipe_number() { sed -n "s/.*\"$1\": \([0-9]*\).*/\1/p" tools/ostrel-pack/default_package.json | head -1; }
recipe_text() { sed -n "s/.*\"$1\": \"\([^\"]*\)\".*/\1/p" tools/ostrel-pack/default_package.json | head -1; }
make_images() {
  local args=(--size "$(recipe_number size)" --vendor "$(recipe_text vendor)" --product "$(recipe_text product)"
    --offset "$(recipe_number template_offset)" --form "$(recipe_text form)")
  "$pack" image -o "$out/new.bin" "${args[@]}" --revision "$(recipe_text revision)" --seed "$(recipe_number seed)" >/dev/null
  "$pack" image -o "$out/other.bin" "${args[@]}" --revision NB1B --seed $(($(recipe_number seed) + 1)) >/dev/null
  { head -c 65536 "$out/new.bin"; tail -c +65537 "$out/other.bin"; } >"$out/old.bin"
}

# The double's drives in folder $1 (their description and the old image): $2 the drives'
# faults (JSON), $3 further fields of their flash (JSON), $4 how many (default 1; on
# adapter 0, targets 0, 1, ...).
double_drive() { # folder faults flash-fields [count]
  local target units=''
  [ "$1" = "$out" ] || cp "$out/old.bin" "$1/"
  for ((target = 0; target < ${4:-1}; target++)); do
    units+="${units:+,}
    {
      \"name\": \"ha0 t$target l0\", \"aspi\": { \"adapter\": 0, \"target\": $target, \"lun\": 0 },
      \"vendor\": \"NIMBRA\", \"product\": \"DVD-RW ND-5480S\", \"revision\": \"NB1B\", \"flashId\": \"C2140021\",
      \"extendedInquiry\": { \"tag\": \"MARQUELL\", \"length\": 10, \"flashId\": \"C2140021\", \"flags\": 0 },
      \"faults\": [$2],
      \"flash\": { \"sizeKiB\": 2048$3 },
      \"image\": \"old.bin\"
    }"
  done
  printf '{\n  "timeScale": 20,\n  "drives": [%s\n  ]\n}\n' "$units" >"$1/wnaspi32.json"
}

# Moves the program of package $1 into its own folder with the double and its drives.
update_folder() { # name faults flash-fields [drives]
  rm -rf "${out:?}/$1"
  mkdir -p "$out/$1"
  mv "$out/$1.exe" "$out/$1/"
  cp "$aspi" "$out/$1/"
  double_drive "$out/$1" "$2" "$3" "${4:-1}"
}

# Reads the double's report of the current run: each drive's revision and whether its
# flash holds the expected image, byte for byte. Sets `outcome` to a line that sums the run
# up.
outcome=''
check_drive() { # revision image-file [drives]
  local report=$out/$name/wnaspi32-report.json revisions hashes drive revision difference
  if [ ! -f "$report" ]; then
    echo "FAIL: $name: the ASPI test double wrote no report ($report)"
    failures=$((failures + 1))
    return 1
  fi
  if grep -q '"error"' "$report"; then
    echo "FAIL: $name: the ASPI test double could not start: $(sed -n 's/.*"error": \(.*\)/\1/p' "$report")"
    failures=$((failures + 1))
    return 1
  fi
  mapfile -t revisions < <(sed -n 's/.*"revision": "\([^"]*\)".*/\1/p' "$report")
  mapfile -t hashes < <(sed -n 's/.*"flash": "\([^"]*\)".*/\1/p' "$report")
  outcome="exit $(cat "$out/$name.rc"), revision ${revisions[*]}, flash ${hashes[*]}"
  if [ "${#revisions[@]}" != "${3:-1}" ]; then
    echo "FAIL: $name: the double's report names ${#revisions[@]} drive(s), expected ${3:-1}"
    failures=$((failures + 1))
    return 1
  fi
  for drive in "${!revisions[@]}"; do
    revision=${revisions[$drive]}
    if [ "$revision" != "$1" ]; then
      echo "FAIL: $name: drive $drive reports revision '$revision' after the run, expected $1"
      failures=$((failures + 1))
      return 1
    fi
    if ! difference=$(cmp "$out/$name/wnaspi32-flash-$drive.bin" "$2" 2>&1); then
      echo "FAIL: $name: drive $drive's flash does not hold $(basename "$2") after the run (${difference#* differ: }), although the drive reports $revision"
      failures=$((failures + 1))
      return 1
    fi
  done
}

# Clicks the main window's Update button (its caption is the edition's: "Start" in edition 3)
# until a window titled /$2/ appears (bounded); prints that window's id.
click_update_for() { # window title-regex
  local attempt id
  for attempt in 1 2 3; do
    click_at "$1" "$main_client_width" "$main_client_height" 386 24 106 25
    id=$(wait_window "$2" 10) && { echo "$id"; return 0; }
  done
  return 1
}

# From the start-up notice to the confirmation: the notice answered Yes, Update clicked on
# the main window; edition 3 asks before it writes ("Warning Information"), which is
# saved as $name-confirm.png. Sets `main_window` to the main window's id.
main_window=''
to_confirmation() {
  local title='^NIMBRA ND-5480S Firmware Update NB1D$' id ask
  id=$(wait_window '^Warning$' 60) || { fail "no start-up notice (Warning) appeared within 60 s"; return 1; }
  answer "$id" Return || { fail "the start-up notice did not go away when Return (Yes) was pressed"; return 1; }
  id=$(wait_window "$title" 60) || { fail "no main window /$title/ appeared within 60 s"; return 1; }
  ask=$(click_update_for "$id" '^Warning Information$') ||
    { fail "Update (Start) on the main window asked for no confirmation (Warning Information)"; return 1; }
  screenshot "$ask" "$out/$name-confirm.png"
  answer "$ask" Return || { fail "the confirmation did not go away when Return (Update) was pressed"; return 1; }
  main_window=$id
}

# An update run: the confirmation, the progress bar mid-update ($name-progress.png), the
# success box ($name-success.png) answered OK, the restart question answered Later (Alt+L;
# the check never restarts anything), exit code 0, and the drive: revision NB1D, the
# package's image in its flash.
check_update() { # name locale
  local box
  echo "== $1: an update through the ASPI test double, expecting revision NB1D and the image in the flash, exit code 0"
  start "$1" "$2" "$1"
  to_confirmation || return 0
  sleep 4
  import -window "$main_window" "$out/$name-progress.png" 2>/dev/null || true
  box=$(wait_window '^(Information|Error)$' 120) || { fail "no success box (Information) within 120 s of the confirmation"; return; }
  if [ "$(xdotool getwindowname "$box")" = Error ]; then
    fail "the update failed (an Error box)"
    return
  fi
  screenshot "$box" "$out/$name-success.png"
  answer "$box" Return || { fail "the success box did not go away when Return (OK) was pressed"; return; }
  box=$(wait_window '^Restart Warning$' 30) || { fail "no restart question (Restart Warning) within 30 s of the success box"; return; }
  answer "$box" alt+l || { fail "the restart question did not go away when Alt+L (Later) was pressed"; return; }
  finish 0 || return 0
  check_drive NB1D "$out/new.bin" || return 0
  echo "ok: $name: updated ($outcome)"
}

# A drive that refuses the commit: the failure box ("Error") answered OK, exit code 0, and
# the drive still reports NB1B with the old image in its flash.
check_refused() { # name locale
  local box
  echo "== $1: a drive that refuses the commit, expecting the Error box and the old image kept, exit code 0"
  start "$1" "$2" "$1"
  to_confirmation || return 0
  box=$(wait_window '^(Information|Error)$' 120) || { fail "no failure box (Error) within 120 s of the confirmation"; return; }
  if [ "$(xdotool getwindowname "$box")" != Error ]; then
    fail "the program reported success (Information) although the drive refused the commit"
    return
  fi
  screenshot "$box" "$out/$name-error.png"
  answer "$box" Return || { fail "the failure box did not go away when Return (OK) was pressed"; return; }
  finish 0 || return 0
  check_drive NB1B "$out/old.bin" || return 0
  echo "ok: $name: the failure shown, the old image kept ($outcome)"
}

# A silent run ("/S") of edition 4, which shows nothing and restarts nothing when silent, on
# two drives (a silent run updates every supported drive, each on a worker thread of its
# own, at the same time): no window may appear; exit code 0; both drives updated.
check_silent() { # name locale
  local end=$((SECONDS + 120)) titles
  echo "== $1: a silent update (/S) of two drives, expecting no window, both with revision NB1D and the image in the flash, exit code 0"
  start "$1" "$2" "$1" /S
  while [ ! -f "$out/$name.rc" ] && ((SECONDS < end)); do
    titles=$(visible_titles)
    if [ -n "$titles" ]; then
      fail "a window appeared in a silent run"
      return
    fi
    sleep 0.5
  done
  finish 0 || return 0
  check_drive NB1D "$out/new.bin" 2 || return 0
  echo "ok: $name: updated without a window ($outcome)"
}

make_images
# The main-window and wizard runs share the folder of the check: the same drive there.
double_drive "$out" '' ''
# A drive whose flash drops one page without noticing, on purpose: the check must fail.
drop=''
if [ "${OSTREL_SMOKE_DROP_PAGE:-0}" = 1 ]; then
  drop=', "badPages": [131072], "checksProgram": false'
fi

# --repeat N [silent]: the English update run (or the silent run of two drives) alone, N
# times, each with fresh drives; every run must end the same way (exit code, revisions,
# flash hashes), or a race shows.
if ((repeat)); then
  started=$SECONDS
  results=()
  for i in $(seq "$repeat"); do
    outcome='did not finish'
    before=$failures
    if [ "$repeated" = silent ]; then
      package update-silent 4 0
      update_folder update-silent '' "$drop" 2
      check_silent update-silent C.UTF-8
    else
      package update-en 3 0
      update_folder update-en '' "$drop"
      check_update update-en C.UTF-8
    fi
    ((failures > before)) && outcome="$outcome (failed)"
    results+=("$outcome")
    echo "run $i of $repeat: $outcome"
  done
  distinct=$(printf '%s\n' "${results[@]}" | sort -u | wc -l)
  echo "Wine $repeated run repeated $repeat times in $((SECONDS - started)) s: $distinct distinct outcome(s)"
  if ((failures)) || ((distinct != 1)); then
    echo "FAIL: the repeated runs did not all pass with the same outcome"
    exit 1
  fi
  echo "Wine update runs passed, all with the same outcome"
  exit 0
fi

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
# Updates through the same test double, which now holds the simulated PC's drive: edition 3
# (it asks before it writes) in the three languages, a drive that refuses the commit, and a
# silent run of edition 4.
for run in en:0:C.UTF-8 zh:1:zh_TW.UTF-8 ja:2:ja_JP.UTF-8; do
  IFS=: read -r language digit locale <<<"$run"
  package "update-$language" 3 "$digit"
  update_folder "update-$language" '' "$([ "$language" = en ] && echo "$drop")"
  check_update "update-$language" "$locale"
done
package update-refused 3 0
update_folder update-refused '{ "cdb": "3B 05 01 00 00 00 00 00 00 80", "sense": "03/0C/00" }' ''
check_refused update-refused C.UTF-8
package update-silent 4 0
update_folder update-silent '' '' 2
check_silent update-silent C.UTF-8
if [ "${OSTREL_SMOKE_BREAK:-0}" = 1 ]; then
  check standard-en C.UTF-8 '^A window that never comes$' Return 0
fi
echo "Wine check took $((SECONDS - started)) s; screenshots in build/windows-smoke/"
if ((failures)); then
  echo "FAIL: $failures Wine check(s) failed"
  exit 1
fi
echo "Wine check passed"
