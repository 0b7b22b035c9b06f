#!/usr/bin/env bash
# The program's main job against a local signed demo repository and a demo game
# folder, in a temporary place that is removed afterwards:
#   tools/demo.sh PATH-OF-Marivento-Zode
# The generator make_demo is taken from beside the executable.
set -uo pipefail

exe=${1:?usage: tools/demo.sh PATH-OF-Marivento-Zode}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
make_demo=$(dirname "$exe")/make_demo
[[ -x $exe && -x $make_demo ]] || { echo "demo: $exe or $make_demo is missing; build first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zode-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/world"
# A home of its own: nothing of the user's profile is read or changed.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
unset WINEPREFIX

world=$("$make_demo" "$work/world") || exit 1
repository=$(sed -n 's/^repository=//p' <<<"$world")
trust_root=$(sed -n 's/^trust_root=//p' <<<"$world")
game=$(sed -n 's/^game=//p' <<<"$world")
echo "Демо-репозиторий: $repository"
echo "Корень доверия:   $trust_root"
echo "Папка игры:       $game"

failures=0
run() {
  echo
  echo "\$ Marivento-Zode $*"
  "$exe" "$@" 2>"$work/stderr"
  local rc=$?
  [[ -s $work/stderr ]] && sed 's/^/[stderr] /' "$work/stderr"
  echo "(код выхода $rc)"
  ((rc == 0)) || failures=$((failures + 1))
}
source_args=(--repository "$repository" --trust-root "$trust_root")

# Detection looks at Wine prefixes under this empty home: it may find nothing.
run detect
run inspect --game "$game"
run list "${source_args[@]}"
run list "${source_args[@]}" --game "$game"
run plan marivento.quickpanel "${source_args[@]}" --game "$game"
run install marivento.quickpanel marivento.radio "${source_args[@]}" --game "$game"

# The notifier service mod comes with the first mods by itself.
# What the radio mod would write while the game runs: its declared data.
mkdir -p "$game/mods/configs/marivento/radio/playlists"
echo "#EXTM3U" >"$game/mods/configs/marivento/radio/playlists/бой.m3u"
echo '{"volume": 70}' >"$game/mods/configs/marivento/radio.json"

run verify --game "$game"
run remove marivento.radio --purge-data "${source_args[@]}" --game "$game"
run verify --game "$game"

echo
echo "Файлы игры после демонстрации:"
(cd "$game" && find mods res_mods -type f 2>/dev/null | LC_ALL=C sort)

# The window on the same repository and game folder. Without a display the
# preview is drawn on a virtual one and its picture is kept.
echo
if [[ -n ${DISPLAY:-} ]]; then
  echo "\$ Marivento-Zode ui --game $game (закройте окно, чтобы закончить)"
  "$exe" ui "${source_args[@]}" --game "$game" || failures=$((failures + 1))
else
  # A file of this run's own, kept after the demo: two runs never share one.
  shot=$(mktemp --suffix=.png "${TMPDIR:-/tmp}/zode-demo-window.XXXXXX")
  echo "\$ xvfb-run Marivento-Zode ui --preview --screenshot $shot"
  if xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" ui --preview "${source_args[@]}" --game "$game" \
    --screenshot "$shot"; then
    echo "Снимок окна: $shot"
  else
    rm -f "$shot"
    failures=$((failures + 1))
  fi
fi
echo
if ((failures)); then
  echo "Команд с ошибкой: $failures"
  exit 1
fi
echo "Все команды выполнены."
