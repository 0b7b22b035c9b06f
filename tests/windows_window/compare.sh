#!/usr/bin/env bash
# The Windows window against the Linux one, on the X display the run gives (DISPLAY; Wine draws on it
# too). Both test helpers run the program's own command line with the window in their process and
# write what the element registry held of the last frame; the two lists must name the same widgets
# at the same places, and the pictures must have the same size:
#   - preview mode in the dark and the light theme, with a screenshot;
#   - a signed file: repository and a game folder made by make_demo (its folder name holds Cyrillic
#     letters and spaces), the picture taken once the catalog's cards are drawn.
# The Windows executable itself writes the preview screenshot of 1440 × 900 in both themes.
#   compare.sh LINUX-HELPER WINDOWS-HELPER WINDOWS-EXE MAKE_DEMO   (WINEPREFIX and wine64 as ctest sets them)
set -uo pipefail

linux_helper=${1:?usage: compare.sh LINUX-HELPER WINDOWS-HELPER WINDOWS-EXE MAKE_DEMO}
windows_helper=${2:?}
windows_exe=${3:?}
make_demo=${4:?}
wine=${ZODE_WINE64:-/usr/lib/wine/wine64}
[[ -n ${DISPLAY:-} ]] || { echo "no X display: the run starts one (scripts/dev test --windows)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zode-windows-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME/.config" "$HOME/.local/share"
# No desktop portal or session bus: the system theme stays unknown on Linux.
unset DBUS_SESSION_BUS_ADDRESS WINEPATH
win() { local p=$1; echo "Z:${p//\//\\}"; }
failures=0
checks=0
fail() { failures=$((failures + 1)); echo "FAIL $*"; }

# size FILE: "WIDTH HEIGHT" of a PNG, from its header.
size() {
  python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
if data[:8] != b"\x89PNG\r\n\x1a\n": print("not-a-png"); sys.exit()
print(*struct.unpack(">II", data[16:24]))' "$1" 2>/dev/null || echo missing
}

# compare LABEL LINUX-LIST WINDOWS-LIST [EITHER]: the same widgets, each within a point of the same
# place; widgets whose path matches the regular expression EITHER are left out of the comparison.
compare() {
  checks=$((checks + 1))
  local report
  if report=$(python3 - "$2" "$3" "${4:-}" <<'PY'
import re, sys
either = re.compile(sys.argv[3]) if sys.argv[3] else None
def read(name):
    rows = {}
    for line in open(name, encoding="utf-8"):
        path, rect, state = line.rstrip("\n").split("\t")
        if either and either.match(path): continue
        rows.setdefault(path, (tuple(int(v) for v in rect.split()), state))
    return rows
linux, windows = read(sys.argv[1]), read(sys.argv[2])
problems = [f"only on Linux: {p}" for p in linux if p not in windows]
problems += [f"only on Windows: {p}" for p in windows if p not in linux]
for p in linux.keys() & windows.keys():
    (lr, ls), (wr, ws) = linux[p], windows[p]
    if ls != ws or any(abs(a - b) > 1 for a, b in zip(lr, wr)):
        problems.append(f"{p}: Linux {lr} {ls}, Windows {wr} {ws}")
if not linux: problems.append("no widgets on Linux")
print("\n".join(sorted(problems)) or f"{len(linux)} widgets")
sys.exit(1 if problems else 0)
PY
  ); then
    echo "ok   $1: $report"
  else
    fail "$1"; sed 's/^/  /' <<<"$report"
  fi
}

# shot LABEL UNTIL EXPECT EITHER ARGS...: both helpers, then the lists (but for the widgets EITHER
# matches, see compare) and the picture sizes compared; the pictures wait for an enabled widget
# UNTIL… ("-": none), and the Windows one must show a widget EXPECT… (empty: none). ARGS may hold
# @CACHE@ and @SHOT@, a data folder and a picture path of each side's own.
shot() {
  local label=$1 until=$2 expect=$3 either=$4; shift 4
  local l=$work/linux-$label w=$work/windows-$label largs=() wargs=() a
  mkdir -p "$l/cache" "$w/cache"
  for a in "$@"; do
    a=${a//@REPO@/$repository}
    local b=${a//@CACHE@/$l/cache}
    b=${b//@SHOT@/$l/shot.png}
    b=${b//@TRUST@/$trust_root}
    largs+=("${b//@GAME@/$game}")
    [[ -n $linux_world ]] && a=${a//$linux_world/$windows_world}
    a=${a//file:\/\/\//file:\/\/\/Z:\/}
    a=${a//@CACHE@/$(win "$w/cache")}
    a=${a//@SHOT@/$(win "$w/shot.png")}
    a=${a//@TRUST@/$(win "${trust_root/#$linux_world/$windows_world}")}
    wargs+=("${a//@GAME@/$(win "${game/#$linux_world/$windows_world}")}")
  done
  timeout 300 "$linux_helper" window_elements "$l/elements" "$until" "${largs[@]}" >"$l/out" 2>&1 ||
    { fail "$label: the Linux window failed"; sed 's/^/  /' "$l/out"; return; }
  timeout 300 "$wine" "$windows_helper" window_elements "$(win "$w/elements")" "$until" "${wargs[@]}" >"$w/out" 2>&1 ||
    { fail "$label: the Windows window failed"; sed 's/^/  /' "$w/out"; return; }
  compare "$label" "$l/elements" "$w/elements" "$either"
  checks=$((checks + 1))
  local ls ws
  ls=$(size "$l/shot.png") ws=$(size "$w/shot.png")
  if [[ $ls == "$ws" && $ls == "1440 900" ]]; then echo "ok   $label: both pictures 1440 × 900"
  else fail "$label: pictures Linux $ls, Windows $ws"; fi
  cp "$l/shot.png" "${ZODE_SHOTS:-$work}/linux-$label.png" 2>/dev/null
  cp "$w/shot.png" "${ZODE_SHOTS:-$work}/windows-$label.png" 2>/dev/null
  if [[ -n $expect ]] && ! grep -q "^$expect" "$w/elements"; then fail "$label: no widget $expect… on Windows"; fi
}

repository= trust_root= game= linux_world= windows_world=
for theme in dark light; do
  shot "preview-$theme" - "" "" ui --preview --theme "$theme" --cache @CACHE@ --screenshot @SHOT@
done

# The executable itself, as a user starts it.
for theme in dark light; do
  checks=$((checks + 1))
  picture=$work/exe-$theme.png
  (cd "$work" && timeout 300 "$wine" "$windows_exe" ui --preview --theme "$theme" --screenshot "$(win "$picture")" \
    --cache "$(win "$work/exe-cache")" >"$work/exe.out" 2>&1)
  rc=$? got=$(size "$picture")
  if ((rc == 0)) && [[ $got == "1440 900" ]]; then echo "ok   Marivento-Zode.exe ui --preview --theme $theme: 1440 × 900"
  else fail "Marivento-Zode.exe ui --preview --theme $theme: exit $rc, picture $got"; sed 's/^/  /' "$work/exe.out"; fi
  cp "$picture" "${ZODE_SHOTS:-$work}/exe-$theme.png" 2>/dev/null
done

# An idle window draws nothing, on either side.
checks=$((checks + 1))
lidle=$(timeout 300 "$linux_helper" window_idle_frames ui --preview --cache "$work/idle-linux" 2>&1)
widle=$(timeout 300 "$wine" "$windows_helper" window_idle_frames ui --preview --cache "$(win "$work/idle-windows")" 2>&1 | tr -d '\r')
if [[ $lidle == "idle frames: 0" && $widle == "idle frames: 0" ]]; then echo "ok   an idle window draws no frame"
else fail "idle window: Linux '$lidle', Windows '$widle'"; fi

# A signed local repository and a game folder: the window lists the repository's mods.
name="Мир танков — демо"
linux_world=$work/linux/$name windows_world=$work/windows/$name
mkdir -p "$linux_world"
world=$("$make_demo" "$linux_world") || { echo "make_demo failed" >&2; exit 1; }
# The same bytes for the Windows window, which may write into its game folder.
mkdir -p "$work/windows" && cp -a "$linux_world" "$work/windows/"
field() { sed -n "s/^$1=//p" <<<"$world"; }
repository=$(field repository) trust_root=$(field trust_root) game=$(field game)
# The picture waits for the statistics' answer too (no feedback service here: a failure), which
# changes the detail column's layout. The status line is that of whichever of the catalog's check
# and the game folder's opening answered last, on either side.
shot "file-repository" "detail-scroll/stats/refresh" "card/" "footer-text/(Каталог проверен|Клиент найден)" ui --repository "$repository" --trust-root @TRUST@ --game @GAME@ --cache @CACHE@ \
  --theme dark --screenshot @SHOT@

echo "$((checks - failures)) of $checks checks alike"
((failures == 0))
