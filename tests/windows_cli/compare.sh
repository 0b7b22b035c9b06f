#!/usr/bin/env bash
# The Windows command line against the Linux one: both executables run the same commands on copies of
# one demo world (a signed file: repository, its trusted root and a game folder, made by make_demo)
# whose folder name holds Cyrillic letters and spaces, and must print the same standard output, end
# with the same exit code and leave the same game folder. The Windows one is given Windows paths
# (Z:\… and file:///Z:/…); in its output those read back as the Linux paths, and its lines end in
# CR LF as a Windows console program's do. An error's Russian text is the same on both, and the
# system's own text at its end is Windows' on Windows.
# Beside that world: the same repository served over HTTPS (the Linux test helper's server, trusted
# through SSL_CERT_FILE), transactions interrupted by the Linux test helper for `recover`, an update
# to the catalog's release for each platform (a copy of that side's test helper), and clients
# registered in the Wine prefix's registry and on a drive mapped there for `detect`, which both read:
# Linux from the prefix's files, Windows through the system.
#   compare.sh LINUX-EXE WINDOWS-EXE MAKE_DEMO   (WINEPREFIX and wine64 as ctest sets them; each
#   build's zode_test_helper beside its executable)
set -uo pipefail

linux_exe=${1:?usage: compare.sh LINUX-EXE WINDOWS-EXE MAKE_DEMO}
windows_exe=${2:?}
make_demo=${3:?}
wine=${ZODE_WINE64:-/usr/lib/wine/wine64}

linux_helper=$(dirname "$linux_exe")/zode_test_helper
windows_helper=$(dirname "$windows_exe")/zode_test_helper.exe
: "${WINEPREFIX:?the Wine prefix the Windows build runs in}"

work=$(mktemp -d "${TMPDIR:-/tmp}/zode-windows-cli.XXXXXX")
helpers=()
cleanup() {
  local fd
  for fd in "${helpers[@]}"; do exec {fd}>&-; done
  wait
  # The registry entries for detect leave the shared prefix again.
  [[ -f $work/detect-removal.reg ]] && "$wine" reg import "$(win "$work/detect-removal.reg")" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
win() { local p=$1; echo "Z:${p//\//\\}"; }
name="Мир танков — демо"
mkdir -p "$work/linux/$name" "$work/home/.config" "$work/home/.local/share"
world=$("$make_demo" "$work/linux/$name" --release linux-x64 "$linux_helper" --release windows-x64 "$windows_helper") ||
  { echo "make_demo failed" >&2; exit 1; }
# The same bytes for the Windows run: keys and signatures are made anew by every make_demo.
cp -a "$work/linux" "$work/windows"

linux_root=$work/linux/$name
windows_unix_root=$work/windows/$name
# Wine's drive Z: is the Unix root.
windows_root="Z:${windows_unix_root//\//\\}"
field() { sed -n "s/^$1=//p" <<<"$world"; }
repository=$(field repository)
trust_root=$(field trust_root)
game=$(field game)
# The Linux world's paths as the Windows run names them.
to_windows() { local p=${1/#$linux_root/$windows_unix_root}; echo "Z:${p//\//\\}"; }
# file:///Z:/… , spelt like the Linux URL (which make_demo does not percent-encode)
[[ $repository == "file://$linux_root/"* ]] || { echo "unexpected repository URL $repository" >&2; exit 1; }
windows_repository="file:///Z:$windows_unix_root/${repository#"file://$linux_root/"}"

# Output with the world's paths replaced by @ROOT@ and separators after it made forward slashes, so that
# Linux and Windows output compare; CR LF becomes LF.
normalise() {
  python3 -c '
import re, sys
text = sys.stdin.buffer.read().decode("utf-8", "replace").replace("\r\n", "\n")
for root in sys.argv[1:]:
    # Windows names a canonical folder in its verbatim form first.
    for named in ("\\\\?\\" + root, root):
        for form in (named, named.replace("\\", "\\\\"), named.replace("\\", "/")):
            text = text.replace(form, "@ROOT@")
# the rest of a path after the root: Windows separators (JSON-escaped or not) as on Linux
text = re.sub(r"@ROOT@((?:\\\\|\\|[^\s\"\\])*)", lambda m: "@ROOT@" + re.sub(r"\\\\|\\", "/", m.group(1)), text)
sys.stdout.write(text)' "$@"
}

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
unset WINEPATH

# The clients for detect, in one folder both sides read: the demo game registered under the
# prefix's uninstall keys (the 64-bit and the 32-bit view of HKLM, and HKCU), once under a name
# that is not the game's, and once in a fixed folder of a drive mapped for the run. The keys are
# written now: Linux reads them from the prefix's files, which Wine writes within half a minute.
detect=$work/detect
for where in "hklm-64/Мир танков" hklm-32/Tanki hkcu/World_of_Tanks "other/Мир танков" drive/Games/Mir_Tankov; do
  mkdir -p "$(dirname "$detect/$where")" && cp -a "$game" "$detect/$where"
done
python3 - "$work" "$(win "$detect")" <<'PY'
import sys
work, detect = sys.argv[1], sys.argv[2]
uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
entries = [
    ("HKEY_LOCAL_MACHINE\\" + uninstall + "\\zode-compare-64", "Мир танков", "hklm-64\\Мир танков"),
    ("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zode-compare-32",
     "Lesta Game Center: Tanki", "hklm-32\\Tanki"),
    ("HKEY_CURRENT_USER\\" + uninstall + "\\zode-compare-user", "World of Tanks", "hkcu\\World_of_Tanks"),
    ("HKEY_CURRENT_USER\\" + uninstall + "\\zode-compare-other", "Другая игра", "other\\Мир танков"),
]
def reg(lines):
    return "Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n"
def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
adding, removing = [], []
for key, display, folder in entries:
    adding += ["[" + key + "]", '"DisplayName"=' + quoted(display),
               '"InstallLocation"=' + quoted(detect + "\\" + folder), ""]
    removing += ["[-" + key + "]", ""]
open(work + "/detect.reg", "w", encoding="utf-16", newline="").write(reg(adding))
open(work + "/detect-removal.reg", "w", encoding="utf-16", newline="").write(reg(removing))
PY
"$wine" reg import "$(win "$work/detect.reg")" >/dev/null 2>&1 || { echo "reg import failed" >&2; exit 1; }
# start_helper OUT COMMAND...: a helper that holds something until its input ends, its output in OUT.
start_helper() {
  local out=$1 fifo=$work/fifo-${#helpers[@]} fd i; shift
  mkfifo "$fifo"
  "$@" <"$fifo" >"$out" 2>"$out.err" &
  exec {fd}>"$fifo"
  helpers+=("$fd")
  for ((i = 0; i < 300; i++)); do [[ -s $out ]] && return 0; sleep 0.1; done
  echo "$* did not start: $(cat "$out.err")" >&2
  exit 1
}
start_helper "$work/drive" "$wine" "$windows_helper" map_drive "$(win "$detect/drive")"
drive=$(tr -d '\r\n' <"$work/drive")
failures=0
steps=0
log=$work/log
mkdir -p "$log"

# What a step runs and how its output is read; a few steps change these for themselves.
linux_run=$linux_exe windows_run=$windows_exe
linux_env=() windows_env=()
# The folders each side's output names, as normalise takes them.
linux_roots=("$linux_root") windows_roots=("$windows_root")
https=
last_exit=0

# step NAME ARGS... : runs both, compares. Arguments may hold @REPO@, @TRUST@, @GAME@, @ROOT@,
# @HTTPS@ (the repository over HTTPS) and @CACHE@ (a data folder of each side's own).
step() {
  local label=$1; shift
  steps=$((steps + 1))
  local largs=() wargs=() a
  for a in "$@"; do
    a=${a//@HTTPS@/$https}
    local l=${a//@REPO@/$repository}
    l=${l//@TRUST@/$trust_root}
    l=${l//@GAME@/$game}
    l=${l//@CACHE@/$work/cache-linux}
    largs+=("${l//@ROOT@/$linux_root}")
    a=${a//@REPO@/$windows_repository}
    a=${a//@TRUST@/$(to_windows "$trust_root")}
    a=${a//@GAME@/$(to_windows "$game")}
    a=${a//@CACHE@/$(win "$work/cache-windows")}
    a=${a//@ROOT@/$windows_root}
    wargs+=("$a")
  done
  (cd "$work" && env "${linux_env[@]}" "$linux_run" "${largs[@]}" >"$log/l.out" 2>"$log/l.err"); local lrc=$?
  (cd "$work" && env "${windows_env[@]}" "$wine" "$windows_run" "${wargs[@]}" >"$log/w.out" 2>"$log/w.err"); local wrc=$?
  last_exit=$lrc
  # A client that runs beside the test (another suite's, a player's) refuses the change on the side
  # that sees it: that ends the comparison with the one cause.
  local refused
  refused=$(grep -ho 'Сначала закройте игру: .*' "$log/l.err" "$log/w.err" | head -n 1)
  if [[ -n $refused ]]; then
    echo "FAIL $label: a game client this test did not start runs on the machine: ${refused#*: }"
    exit 1
  fi
  normalise "${linux_roots[@]}" <"$log/l.out" >"$log/l.out.n"
  normalise "${windows_roots[@]}" <"$log/w.out" >"$log/w.out.n"
  normalise "${linux_roots[@]}" <"$log/l.err" >"$log/l.err.n"
  normalise "${windows_roots[@]}" <"$log/w.err" >"$log/w.err.n"
  local problems=()
  ((lrc == wrc)) || problems+=("exit code: Linux $lrc, Windows $wrc")
  cmp -s "$log/l.out.n" "$log/w.out.n" || problems+=("standard output differs:"$'\n'"$(diff "$log/l.out.n" "$log/w.out.n")")
  if ! cmp -s "$log/l.err.n" "$log/w.err.n"; then
    # The same Russian chain (perhaps none); the system's own text at its end (after one of the
    # chain's ": ", with no Russian in it, and itself perhaps holding ": ") differs, and must then not
    # be the Linux one.
    # An error on one side only is a difference too.
    if ! python3 - "$log/l.err.n" "$log/w.err.n" <<'PY'
import re, sys
l, w = (open(name, encoding="utf-8", errors="replace").read().strip() for name in sys.argv[1:])
common = 0
while common < min(len(l), len(w)) and l[common] == w[common]:
    common += 1
# where the chain ends (0: the system's text alone, as for an unreadable --trust-root file)
chain = l.rfind(": ", 0, common) + 2
rests = (l[chain:], w[chain:])
ours = re.compile("[\u0400-\u04ff]")
sys.exit(0 if all(rests) and rests[0] != rests[1] and not any(ours.search(r) for r in rests) else 1)
PY
    then
      problems+=("standard error differs:"$'\n'"  Linux:   $(<"$log/l.err.n")"$'\n'"  Windows: $(<"$log/w.err.n")")
    fi
  fi
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAIL $label"
    printf '  %s\n' "${problems[@]}"
    printf '  Windows arguments:'; printf ' [%s]' "${wargs[@]}"; echo
  else
    echo "ok   $label (exit $lrc)"
  fi
}

# expect_exit CODE: the last step's Linux run (and so, when alike, the Windows run) ended with CODE.
expect_exit() {
  if ((last_exit != $1)); then
    failures=$((failures + 1))
    echo "FAIL the step above ended with $last_exit on Linux, not $1"
  fi
}

# The game folders after the same commands: the same files with the same bytes. A folder of the
# Linux world (the demo game when none is named) against its copy in the Windows world.
compare_games() {
  steps=$((steps + 1))
  local l w folder=${2:-$game}
  l=$(cd "$folder" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
  w=$(cd "${folder/#$linux_root/$windows_unix_root}" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
  if [[ -n $l && $l == "$w" ]]; then
    echo "ok   $1: the game folders hold the same files"
  else
    failures=$((failures + 1))
    echo "FAIL $1: the game folders differ"
    diff <(echo "$l") <(echo "$w") | sed 's/^/  /'
  fi
}

source_args=(--repository @REPO@ --trust-root @TRUST@)
step "version" --version
step "inspect" inspect --game @GAME@
step "inspect a folder that is not there" inspect --game "@ROOT@/нет такой папки"
step "list" list "${source_args[@]}"
step "list with the game" list "${source_args[@]}" --game @GAME@
step "plan" plan marivento.quickpanel "${source_args[@]}" --game @GAME@
step "plan with nothing chosen" plan "${source_args[@]}" --game @GAME@
step "plan of a mod the catalog lacks" plan marivento.nothing "${source_args[@]}" --game @GAME@
step "install" install marivento.quickpanel marivento.radio "${source_args[@]}" --game @GAME@
compare_games "after install"
# What the radio mod would write while the game runs: its declared data, under a Cyrillic name.
for root in "$game" "${game/#$linux_root/$windows_unix_root}"; do
  mkdir -p "$root/mods/configs/marivento/radio/playlists"
  echo "#EXTM3U" >"$root/mods/configs/marivento/radio/playlists/бой.m3u"
  echo '{"volume": 70}' >"$root/mods/configs/marivento/radio.json"
done
step "verify" verify --game @GAME@
step "remove a library still needed" remove marivento.corelib "${source_args[@]}" --game @GAME@
step "remove with its data" remove marivento.radio --purge-data "${source_args[@]}" --game @GAME@
compare_games "after remove"
# A file the game should have, broken on both sides alike.
for root in "$game" "${game/#$linux_root/$windows_unix_root}"; do
  f=$(cd "$root" && find mods -type f -name '*.mtmod' | LC_ALL=C sort | head -1)
  [[ -n $f ]] && printf 'broken' >"$root/$f"
done
step "verify after a change" verify --game @GAME@
step "list with a trusted root that is not there" list --repository @REPO@ --trust-root "@ROOT@/нет корня.json"


# The same repository over HTTPS, from the Linux test helper's server on localhost (Schannel takes
# no IP address for a name), whose test CA each side is given as its certificate file.
start_helper "$work/https" "$linux_helper" serve_https "$linux_root"
read -r port ca_file <"$work/https"
https=https://localhost:$port/${repository#"file://$linux_root/"}
linux_env=(SSL_CERT_FILE="$ca_file") windows_env=(SSL_CERT_FILE="$(win "$ca_file")")
step "list over HTTPS" list --repository @HTTPS@ --trust-root @TRUST@
expect_exit 0
step "list over HTTPS with the game" list --repository @HTTPS@ --trust-root @TRUST@ --game @GAME@
expect_exit 0
step "install over HTTPS" install marivento.radio --repository @HTTPS@ --trust-root @TRUST@ --game @GAME@
expect_exit 0
compare_games "after install over HTTPS"
step "list over HTTPS from a folder the server lacks" list --repository "@HTTPS@-elsewhere" --trust-root @TRUST@
expect_exit 1
linux_env=() windows_env=()
step "list over HTTPS from a server no one trusts" list --repository @HTTPS@ --trust-root @TRUST@
expect_exit 1

# Transactions cut short by the Linux test helper, one game folder each, copied to the Windows
# world: recover rolls back the one cut short before its journal was complete (state.json stays at
# schema 1) and completes the other (schema 2).
for crash_and_schema in 8:1 22:2; do
  crash=${crash_and_schema%:*}
  folder="$linux_root/прерванная установка $crash"
  "$linux_helper" transaction_game "$folder" || { echo "transaction_game failed" >&2; exit 1; }
  "$linux_helper" txn_once apply "$folder" "$crash" 2>/dev/null
  [[ -d $folder/mods/configs/marivento/verdalio/transaction ]] ||
    { echo "the transaction cut short at $crash left no transaction folder" >&2; exit 1; }
  cp -a "$folder" "${folder/#$linux_root/$windows_unix_root}"
  step "recover a transaction cut short at change $crash" recover --game "@ROOT@/прерванная установка $crash"
  expect_exit 0
  compare_games "after recover at change $crash" "$folder"
  [[ ! -e $folder/mods/configs/marivento/verdalio/transaction ]] &&
    grep -q "\"schema\": ${crash_and_schema#*:}" "$folder/mods/configs/marivento/verdalio/state.json" ||
    { failures=$((failures + 1)); echo "FAIL the transaction cut short at change $crash was not recovered as meant"; }
done
step "recover with nothing to recover" recover --game @GAME@
expect_exit 0

# detect, once Wine has written the registry entries to the prefix's files.
for ((i = 0; i < 400; i++)); do
  grep -q zode-compare-64 "$WINEPREFIX/system.reg" && grep -q zode-compare-32 "$WINEPREFIX/system.reg" &&
    grep -q zode-compare-user "$WINEPREFIX/user.reg" && break
  sleep 0.1
done
# Linux names the drive's client by its folder, Windows by the drive or the folder.
linux_roots=("$detect/drive" "$detect") windows_roots=("${drive%\\}" "$(win "$detect/drive")" "$(win "$detect")")
step "detect" detect
expect_exit 0
linux_roots=("$linux_root") windows_roots=("$windows_root")
# Alike, and what was registered and mapped: not the entry named for another game.
steps=$((steps + 1))
found=$(cut -f3 "$log/l.out.n" | tr '\n' ' ')
if [[ $found == "@ROOT@/Games/Mir_Tankov @ROOT@/hkcu/World_of_Tanks @ROOT@/hklm-32/Tanki @ROOT@/hklm-64/Мир танков " ]]; then
  echo "ok   detect: the clients of both registry views, of HKCU and of the drive"
else
  failures=$((failures + 1))
  echo "FAIL detect found: $found"
fi

# Last, as its updater and the new version it starts outlive the command (and write to its output):
# the update to the catalog's release for each side's platform (that side's test helper), from a
# copy of each executable. The updater replaces the copy, keeps the old one beside it and writes
# its result into the job folder.
mkdir -p "$work/app-linux" "$work/app-windows"
cp "$linux_exe" "$work/app-linux/Marivento-Zode"
cp "$windows_exe" "$work/app-windows/Marivento-Zode.exe"
linux_run=$work/app-linux/Marivento-Zode windows_run=$work/app-windows/Marivento-Zode.exe
step "self-update" self-update --repository @REPO@ --trust-root @TRUST@ --cache @CACHE@
expect_exit 0
# update_outcome DATA-FOLDER APP RELEASE OLD: what the updater left, once it has written its result.
update_outcome() {
  local result= i
  for ((i = 0; i < 900; i++)); do
    result=$(cat "$1"/updates/*/result.txt 2>/dev/null) && [[ -n $result ]] && break
    sleep 0.1
  done
  echo "result: ${result:-none}"
  cmp -s "$2" "$3" && echo "the executable is the release" || echo "the executable is not the release"
  local backups=("$2".previous-*)
  if [[ ${#backups[@]} == 1 && -f ${backups[0]} ]] && cmp -s "${backups[0]}" "$4"; then
    echo "the old executable is kept beside it"
  else
    echo "no copy of the old executable"
  fi
}
steps=$((steps + 1))
expected=$'result: Обновление приложения завершено\nthe executable is the release\nthe old executable is kept beside it'
l=$(update_outcome "$work/cache-linux" "$linux_run" "$linux_helper" "$linux_exe")
w=$(update_outcome "$work/cache-windows" "$windows_run" "$windows_helper" "$windows_exe")
if [[ $l == "$expected" && $w == "$expected" ]]; then
  echo "ok   self-update: both executables replaced by their release, the old ones kept"
else
  failures=$((failures + 1))
  echo "FAIL self-update's updater"
  echo "  Linux:   ${l//$'\n'/; }"
  echo "  Windows: ${w//$'\n'/; }"
fi

echo "$((steps - failures)) of $steps checks alike"
((failures == 0))
