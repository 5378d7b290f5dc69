#!/usr/bin/env bash
# The manual pages: groff reads each without a warning of any kind, and each has
# its sections and the build's version. plebix(1) names every option of the
# door's command line and every keyword of its configuration file, as the
# parsers' tables in the sources hold them, and the exit codes; plbcfg(1)'s
# example makes a configuration file when run; plbexp(1) names every option and
# format its parser reads, and its exit codes.
#   man_pages.sh SOURCE_DIR VERSION PLBCFG_BINARY PAGE...
source_dir=$1 version=$2 plbcfg=$3
shift 3
programs=()
source "$(dirname "$0")/lib.sh"
command -v groff >/dev/null || { echo "groff missing (Debian's groff-base): skipped"; exit 125; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page as plain text, 80 columns, without bold or underline.
render() { groff -man -Tascii -rLL=80n -P-cbou "$1" 2>/dev/null; }

for page in "$@"; do
  name=$(basename "$page" .1)
  warnings=$(groff -man -ww -b -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "$name(1): groff warns:"$'\n'"$warnings"
  if command -v man >/dev/null; then
    warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name(1): man warns:"$'\n'"$warnings"
  fi
  text=$(render "$page")
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$name(1) has no $section section"
  done
  grep -q "^ *$name - " <<<"$text" || fail "$name(1): NAME does not start with '$name - '"
  tail -n 3 <<<"$text" | grep -q "plebix $version" || fail "$name(1) does not say version $version"
  printf '%s\n' "$text" >"$work/$name.txt"
done

if [ -f "$work/plebix.txt" ]; then
  page=$(tr -s ' \n' '  ' <"$work/plebix.txt")
  # Option names, as in the parser's table: {"LOCAL", Option::Local}.
  options=$(grep -o '{"[^"]*", Option::' "$source_dir/door/text/command_line.cpp" | cut -d'"' -f2)
  [ -n "$options" ] || fail "no option names found in door/text/command_line.cpp"
  for option in $options; do
    grep -qiwF -- "-$option" <<<"$page" || fail "plebix(1) does not name the option -$option"
  done
  # Keywords and custom drop-file line kinds, as in the reader's tables:
  # {"BBSDir", set_bbs_dir} and {"ComPort", [](Reader& r, ...
  keywords=$(grep -o '{"[A-Za-z]*",' "$source_dir/door/text/config_file.cpp" | cut -d'"' -f2)
  (($(wc -w <<<"$keywords") > 40)) || fail "keyword tables not found in door/text/config_file.cpp"
  for keyword in $keywords ViewUnanswered AllowAdd; do
    grep -qw -- "$keyword" <<<"$page" || fail "plebix(1) does not name the keyword $keyword"
  done
  exits=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/plebix.txt" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | xargs)
  [ "$exits" = "0 1 2 3 4 5" ] || fail "plebix(1) exit codes: '$exits'"
fi

if [ -f "$work/plbcfg.txt" ]; then
  exits=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/plbcfg.txt" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | xargs)
  [ "$exits" = "0 1 2 4" ] || fail "plbcfg(1) exit codes: '$exits'"
  # The example, as a sysop would copy it off the page, in an empty directory.
  sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' "$work/plbcfg.txt" | sed -n '/printf/,/| plbcfg$/p' |
    sed 's/^ *//' >"$work/example.sh"
  mkdir "$work/node" && cp "$plbcfg" "$work/node/plbcfg"
  (cd "$work/node" && PATH="$work/node:$PATH" bash "$work/example.sh" >/dev/null 2>&1)
  code=$?
  [ "$code" = 0 ] || fail "plbcfg(1)'s example ended with $code"
  grep -q $'^BBSDir          /bbs/node1/DOOR.SYS\r$' "$work/node/plb1.cfg" 2>/dev/null ||
    fail "plbcfg(1)'s example did not write plb1.cfg with its BBSDir"
fi
if [ -f "$work/plbexp.txt" ]; then
  page=$(tr -s ' \n' '  ' <"$work/plbexp.txt")
  # Options and formats as the parser reads them: is_option(arg, "utf8"), "json".
  options=$(grep -o 'is_option(arg, "[a-z0-9]*")' "$source_dir/export/options.cpp" | cut -d'"' -f2 | grep -vx h)
  (($(wc -w <<<"$options") >= 4)) || fail "no option names found in export/options.cpp"
  for option in $options; do
    grep -qwF -- "-$option" <<<"$page" || fail "plbexp(1) does not name the option -$option"
  done
  formats=$(grep -o 'equal_ignoring_case(name, "[a-z]*")' "$source_dir/export/formats.cpp" | cut -d'"' -f2)
  [ "$(wc -w <<<"$formats")" = 5 ] || fail "format names not found in export/formats.cpp"
  for format in $formats; do
    grep -qw -- "$format" <<<"$page" || fail "plbexp(1) does not name the format $format"
  done
  exits=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/plbexp.txt" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | xargs)
  [ "$exits" = "0 1 2 3" ] || fail "plbexp(1) exit codes: '$exits'"
fi
if [ -f "$work/plbnet.txt" ]; then
  page=$(tr -s ' \n' '  ' <"$work/plbnet.txt")
  # Options, commands and keywords as the parsers read them: is_option(arg,
  # "config"), equal_ignoring_case(c, "share"), k == "ACCEPTFROM".
  options=$(grep -o 'is_option(arg, "[a-z0-9]*")' "$source_dir/net/options.cpp" | cut -d'"' -f2 | grep -vx h)
  (($(wc -w <<<"$options") >= 4)) || fail "no option names found in net/options.cpp"
  for option in $options; do
    grep -qwF -- "-$option" <<<"$page" || fail "plbnet(1) does not name the option -$option"
  done
  commands=$(grep -o 'equal_ignoring_case(c, "[a-z]*")' "$source_dir/net/options.cpp" | cut -d'"' -f2 | sort -u)
  [ "$(wc -w <<<"$commands")" = 6 ] || fail "command names not found in net/options.cpp"
  for command in $commands; do
    grep -qw -- "$command" <<<"$page" || fail "plbnet(1) does not name the command $command"
  done
  keywords=$(grep -o 'k == "[A-Z]*"' "$source_dir/net/config.cpp" | cut -d'"' -f2)
  (($(wc -w <<<"$keywords") >= 10)) || fail "keywords not found in net/config.cpp"
  for keyword in $keywords; do
    grep -qiw -- "$keyword" <<<"$page" || fail "plbnet(1) does not name the keyword $keyword"
  done
  exits=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/plbnet.txt" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | xargs)
  [ "$exits" = "0 1 2 3 4 5 6" ] || fail "plbnet(1) exit codes: '$exits'"
fi
finish
