#!/usr/bin/env bash
# The Windows command line against the Linux one: both executables run the same commands on copies of
# one demo world (a signed file: repository, its trusted root and a game folder, made by make_demo)
# whose folder name holds Cyrillic letters and spaces, and must print the same standard output, end
# with the same exit code and leave the same game folder. The Windows one is given Windows paths
# (Z:\… and file:///Z:/…); in its output those read back as the Linux paths, and its lines end in
# CR LF as a Windows console program's do. An error's Russian text is the same on both, and the
# system's own text at its end is Windows' on Windows.
#   compare.sh LINUX-EXE WINDOWS-EXE MAKE_DEMO   (WINEPREFIX and wine64 as ctest sets them)
set -uo pipefail

linux_exe=${1:?usage: compare.sh LINUX-EXE WINDOWS-EXE MAKE_DEMO}
windows_exe=${2:?}
make_demo=${3:?}
wine=${ZODE_WINE64:-/usr/lib/wine/wine64}

work=$(mktemp -d "${TMPDIR:-/tmp}/zode-windows-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
name="Мир танков — демо"
mkdir -p "$work/linux/$name" "$work/home/.config" "$work/home/.local/share"
world=$("$make_demo" "$work/linux/$name") || { echo "make_demo failed" >&2; exit 1; }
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
    for form in (root, root.replace("\\", "\\\\"), root.replace("\\", "/")):
        text = text.replace(form, "@ROOT@")
# the rest of a path after the root: Windows separators (JSON-escaped or not) as on Linux
text = re.sub(r"@ROOT@((?:\\\\|\\|[^\s\"\\])*)", lambda m: "@ROOT@" + re.sub(r"\\\\|\\", "/", m.group(1)), text)
sys.stdout.write(text)' "$@"
}

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
unset WINEPATH
failures=0
steps=0
log=$work/log
mkdir -p "$log"

# step NAME ARGS... : runs both, compares. Arguments may hold @REPO@, @TRUST@, @GAME@ and @ROOT@.
step() {
  local label=$1; shift
  steps=$((steps + 1))
  local largs=() wargs=() a
  for a in "$@"; do
    local l=${a//@REPO@/$repository}
    l=${l//@TRUST@/$trust_root}
    l=${l//@GAME@/$game}
    largs+=("${l//@ROOT@/$linux_root}")
    a=${a//@REPO@/$windows_repository}
    a=${a//@TRUST@/$(to_windows "$trust_root")}
    a=${a//@GAME@/$(to_windows "$game")}
    a=${a//@ROOT@/$windows_root}
    wargs+=("$a")
  done
  (cd "$work" && "$linux_exe" "${largs[@]}" >"$log/l.out" 2>"$log/l.err"); local lrc=$?
  (cd "$work" && "$wine" "$windows_exe" "${wargs[@]}" >"$log/w.out" 2>"$log/w.err"); local wrc=$?
  normalise "$linux_root" <"$log/l.out" >"$log/l.out.n"
  normalise "$windows_root" <"$log/w.out" >"$log/w.out.n"
  normalise "$linux_root" <"$log/l.err" >"$log/l.err.n"
  normalise "$windows_root" <"$log/w.err" >"$log/w.err.n"
  local problems=()
  ((lrc == wrc)) || problems+=("exit code: Linux $lrc, Windows $wrc")
  cmp -s "$log/l.out.n" "$log/w.out.n" || problems+=("standard output differs:"$'\n'"$(diff "$log/l.out.n" "$log/w.out.n")")
  if ! cmp -s "$log/l.err.n" "$log/w.err.n"; then
    # The same Russian chain up to its last ": "; the system's text after it differs, and must then
    # not be the Linux one.
    local lerr werr lchain= wchain=
    lerr=$(<"$log/l.err.n") werr=$(<"$log/w.err.n")
    [[ $lerr == *": "* ]] && lchain=${lerr%: *}
    [[ $werr == *": "* ]] && wchain=${werr%: *}
    # An error on one side only is a difference too.
    if [[ -z $lerr || -z $werr || $lchain != "$wchain" || ${werr#"$wchain: "} == "${lerr#"$lchain: "}" ]]; then
      problems+=("standard error differs:"$'\n'"  Linux:   $lerr"$'\n'"  Windows: $werr")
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

# The game folders after the same commands: the same files with the same bytes.
compare_games() {
  steps=$((steps + 1))
  local l w
  l=$(cd "$game" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
  w=$(cd "${game/#$linux_root/$windows_unix_root}" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
  if [[ $l == "$w" ]]; then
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

echo "$((steps - failures)) of $steps checks alike"
((failures == 0))
