#!/usr/bin/env bash
# Makes the pictures in docs/ from the programs' real screens: the door as a
# caller's ANSI terminal shows it, and plbcfg at a sysop's terminal. A board is
# filled first through the door itself (callers add questions and vote), then
# the screens are taken at fixed points of a session and drawn with the VGA
# font by ansilove. plbexp's web page of the same board is drawn by headless
# Chromium, in the light and the dark scheme. Run it again after a change to a
# screen:
#
#   bash scripts/screenshots.sh [build directory]
#
# It installs ansilove (a Debian package) when it is missing, builds the
# programs and tests/tools/screen_capture, and writes docs/*.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
bash "$root/scripts/install-deps.sh" ansilove
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" -t plebix plbcfg plbexp screen_capture >/dev/null

door="$build/plebix"
plbcfg="$build/plbcfg"
plbexp="$build/plbexp"
capture="$build/tests/screen_capture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '%s\r\n' \
  '; The node of the pictures' \
  'Node            1' \
  'SysopName       Zed Marlowe' \
  'SystemName      The Quiet Harbour' \
  'ViewUnanswered  Yes' \
  'AllowAdd        Yes' > plb1.cfg

# A telnet caller with an ANSI terminal, as the BBS describes the call.
call_as() {
  printf '%s\r\n' 2 0 38400 'Synchronet' 1 "$1" "${1%% *}" 50 60 1 1 > DOOR32.SYS
}
# Runs the door with the steps given, from the main menu to the main menu;
# quits the door and checks that it ended well.
session() {
  "$capture" wait "Quit to the BbS" "$@" \
    keys q wait "Press [ENTER] to continue" keys '\r' exit 0 -- "$door" plb1.cfg
}
# Steps that add a question: add_steps SHOT ANONYMOUS(y/n) OWN(y/n) QUESTION ANSWER...
add_steps() {
  local shot=$1 anonymous=$2 own=$3 question=$4 n=1
  shift 4
  steps=(keys a wait "Enter Your Question" keys "$question\\r")
  for answer in "$@"; do
    steps+=(wait " $n:" keys "$answer\\r")
    n=$((n + 1))
  done
  steps+=(wait " $n:" keys '\r' wait "Anonymous?" keys "$anonymous" wait "own options?" keys "$own"
          wait "save this new question?")
  [ "$shot" = - ] || steps+=(shot "$shot")
  steps+=(keys y wait "Quit to the BbS")
}
# Steps that vote on the first question listed: a number, or +TEXT for an
# answer of the caller's own.
vote_steps() {
  steps=(keys v wait "Choose a question" keys 1 wait "Enter answer number")
  if [ "${1:0:1}" = + ]; then
    steps+=(keys 'a\r' wait "Please enter your new answer:" keys "${1:1}\\r")
  else
    steps+=(keys "$1\\r")
  fi
  steps+=(wait "Press [ENTER] to continue" keys '\r' wait "Choose a question" keys q
          wait "Quit to the BbS")
}

echo "plebix screenshots: filling a board in $work"
call_as "Zed Marlowe"
add_steps add-question.bin n y "Which BBS software do you run at home?" \
  Synchronet Mystic Renegade WWIV PCBoard
session "${steps[@]}"
call_as "Ada Quill"
add_steps - n n "How do you call the board most often?" Telnet SSH "A real modem" "A web terminal"
session "${steps[@]}"
call_as "Mike Ross"
add_steps - y n "Should the board keep its 2 a.m. maintenance hour?" Yes No "Don't care"
session "${steps[@]}"
call_as "Jenny Tran"
add_steps - n y "Best decade for dialling in?" "The 1980s" "The 1990s" "The 2000s" "Right now"
session "${steps[@]}"

# Each caller's answer to the first question, the one whose results are shown.
while read -r name surname vote; do
  call_as "$name $surname"
  vote_steps "$vote"
  session "${steps[@]}"
done <<'EOF'
Zed Marlowe 1
Ada Quill 2
Mike Ross 1
Jenny Tran +Wildcat!
Sam Kowalski 1
Rita Ferreira 3
Omar Haddad 1
Lena Vogel 2
Piotr Nowak 4
Grace Okafor 6
Tom Becker 2
Yuki Sato 1
EOF

echo "plebix screenshots: taking the door's screens"
call_as "Nina Caller"
session wait "<=-PLeBiX v3.1 - t-=>" shot main-menu.bin \
  keys v wait "Choose a question" shot question-list.bin keys q wait "Quit to the BbS" \
  keys s wait "Choose a question" keys 1 wait "Press [ENTER] to continue" shot results.bin \
  keys '\r' wait "Choose a question" keys q wait "Quit to the BbS"

echo "plebix screenshots: taking plbcfg's colour screen"
mkdir plbcfg && cd plbcfg
"$capture" wait "Press [ENTER] to start..." keys '\r' \
  wait "Sysop name" keys 'Zed Marlowe\r' wait "BBS name" keys 'The Quiet Harbour\r' \
  wait "Node #" keys '1\r' wait "Drop file location" keys '/bbs/node1\r' \
  wait "Drop file name" keys 'DOOR32.SYS\r' wait "Door directory" keys '/bbs/doors/plebix\r' \
  wait "local node ONLY?" keys n wait "Log file name" keys 'PLB31.LOG\r' \
  wait "Enable or Disable logging?" keys e wait "paging times?" keys n \
  wait "Number of beeps" keys '15\r' wait "Maximum Door Time" keys '30\r' \
  wait "Inactivity Timeout" keys '200\r' wait "Chat User Color" keys 'Bright white on black\r' \
  wait "Chat SysOp Color" keys 'Bright cyan on black\r' wait "Page Prompt Color" shot "$work/plbcfg.bin" \
  -- "$plbcfg"
cd "$work"

for picture in main-menu question-list results add-question plbcfg; do
  ansilove -q -t bin -c 80 -b 9 -i -o "$root/docs/$picture.png" "$picture.bin" >/dev/null
  echo "plebix screenshots: docs/$picture.png"
done

# More votes for the web page, after the door's screens: the voting list offers
# each caller the questions not yet voted on, so a caller's next vote goes to
# the second question, and the one after to the third.
echo "plebix screenshots: more votes for the web page"
while read -r name surname vote; do
  call_as "$name $surname"
  vote_steps "$vote"
  session "${steps[@]}"
done <<'EOF'
Zed Marlowe 1
Ada Quill 2
Mike Ross 1
Jenny Tran 4
Sam Kowalski 1
Rita Ferreira 3
Omar Haddad 1
Lena Vogel 2
Zed Marlowe 2
Ada Quill 1
Mike Ross 1
Jenny Tran 3
Sam Kowalski 1
EOF

echo "plebix screenshots: drawing plbexp's web page of the board"
"$plbexp" html "$work/polls.html" -questions "$work/PLB31.QST"
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)  # Chromium refuses root without it
for scheme in light dark; do
  picture=results-page.png
  flags=()
  if [ "$scheme" = dark ]; then
    picture=results-page-dark.png
    flags=(--force-dark-mode)
  fi
  HOME="$work" chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/chromium-$scheme" "${sandbox[@]}" \
    --window-size=800,1340 --force-device-scale-factor=1 --force-color-profile=srgb --hide-scrollbars "${flags[@]}" \
    --screenshot="$root/docs/$picture" "file://$work/polls.html" >/dev/null 2>&1
  [ -s "$root/docs/$picture" ] || { echo "plebix screenshots: Chromium drew no $picture" >&2; exit 1; }
  echo "plebix screenshots: docs/$picture"
done
