#!/usr/bin/env bash
# Every shell command of the tutorial's sections before the real robot runs, in order, in a
# copy of the source tree's layout whose build/ is this build, and succeeds; where the tutorial
# shows the output, the last command of the block prints each of its lines. `make demo` is the
# build itself; the install goes into a scratch prefix, without sudo, and pkg-config finds it
# there.
#   tutorial_commands_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source=$(realpath "$1")
build=$(realpath "$2")
tutorial=$source/docs/tutorial.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

tree=$work/tree
prefix=$work/prefix
mkdir -p "$tree"
ln -s "$source/include" "$tree/include"
ln -s "$source/examples" "$tree/examples"
ln -s "$build" "$tree/build"

# Splits the sections before "## 5" into work/sh-N (the commands of a ```sh block) and
# work/text-N (the ```text block that follows it, if any).
awk -v dir="$work" '
  /^## 5\./ { exit }
  /^```sh$/ { kind = "sh"; n++; next }
  /^```text$/ && n > 0 && !(n in shown) { kind = "text"; shown[n] = 1; next }
  /^```/ { kind = ""; next }
  kind != "" { print > (dir "/" kind "-" n) }
' "$tutorial"

# What runs in place of a command this test cannot run as written.
instead_of() {
  case $1 in
    "make demo") echo "true" ;;  # the build that this test belongs to
    "sudo cmake --install build"*) echo "cmake --install build --prefix '$prefix' >/dev/null" ;;
    *) echo "$1" ;;
  esac
}

# The scratch prefix's pkg-config folder, wherever the install put it.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig:$prefix/lib/$(gcc -print-multiarch)/pkgconfig:$prefix/share/pkgconfig
count=0
for block in $(ls "$work"/sh-* 2>/dev/null | sort -t- -k2 -n); do
  n=${block##*-}
  : >"$work/out"
  while IFS= read -r command; do
    [ -n "$command" ] || continue
    count=$((count + 1))
    (cd "$tree" && bash -c "$(instead_of "$command")") >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "'$command' ended with status $status: $(cat "$work/out")"
  done <"$block"
  [ -f "$work/text-$n" ] || continue
  # The device path differs from run to run.
  sed -E 's|/dev/pts/[0-9]+|/dev/pts/N|g' "$work/out" >"$work/out.seen"
  while IFS= read -r line; do
    line=$(sed -E 's|/dev/pts/[0-9]+|/dev/pts/N|g' <<<"$line")
    grep -qxF -- "$line" "$work/out.seen" || fail "the output of block $n lacks '$line': $(cat "$work/out")"
  done <"$work/text-$n"
done
[ "$count" -gt 0 ] || fail "the tutorial has no shell command before section 5"
[ -x "$tree/hello" ] || fail "no hello was built"
[ -s "$tree/arena.jpg" ] || fail "the picture example saved no arena.jpg"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "ok: $count commands"
