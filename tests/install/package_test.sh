#!/usr/bin/env bash
# Checks the Debian packages that the package preset's build made in build/package/packages/
# (`make package`; `make check` makes them before the tests): their contents and dependencies
# with dpkg-deb and lintian (no error may remain), then unpacks them into a temporary folder and
# builds examples/tour.c against that with pkg-config --define-prefix and with find_package;
# then the Python package's own checks (python_package_test.sh). It never builds them itself:
# where they are missing it says how to make them, and fails under `make check`
# (QUOMC_CHECK_PACKAGES set) or is skipped (status 77) otherwise.
#   package_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
build=$source/build/package
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

debs=$build/packages
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(sed -n 's/^#define QUOMC_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$source/include/QuomC.h" | paste -sd.)

shopt -s nullglob
made=("$debs"/*_"${version}"_"$arch".deb)
if [ ${#made[@]} -eq 0 ]; then
  missing="no packages of version $version in $debs: make them with \`make package\` (or run \`make check\`, which makes them before the tests)"
  [ -n "${QUOMC_CHECK_PACKAGES:-}" ] && fail "$missing"
  echo "skip: $missing"
  exit 77
fi
newest=${made[0]}
for deb in "${made[@]}"; do
  [ "$deb" -nt "$newest" ] && newest=$deb
done
echo "checking the packages in $debs, made $(date -r "$newest" '+%F %T')"

# has PACKAGE FILE...: each file is in the package.
has() {
  local deb=$debs/$1_${version}_$arch.deb
  shift
  [ -f "$deb" ] || fail "no package $deb"
  local listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in "$@"; do
    grep -qx "./$file" <<<"$listing" || fail "$(basename "$deb") lacks $file"
  done
}
depends() {
  dpkg-deb -f "$debs/$1_${version}_$arch.deb" Depends
}

has libquomcdev "usr/lib/$multiarch/libQuomCDev.so" usr/share/doc/libquomcdev/copyright \
  usr/share/doc/libquomcdev/changelog.gz
has libquomc-dev usr/include/QuomC.h usr/include/quomc/robot.h usr/include/quomc/picture.h \
  "usr/lib/$multiarch/pkgconfig/quomc.pc" \
  "usr/lib/$multiarch/cmake/QuomC/QuomCConfig.cmake" "usr/lib/$multiarch/cmake/QuomC/QuomCConfigVersion.cmake" \
  usr/share/man/man3/QuomC.3.gz usr/share/man/man3/quomc_robot.3.gz usr/share/doc/libquomc-dev/copyright usr/share/doc/libquomc-dev/changelog.gz
has quomc-tools usr/bin/quomc usr/bin/quomc-sim usr/share/man/man1/quomc.1.gz usr/share/man/man1/quomc-sim.1.gz \
  usr/share/man/man5/quomc-world.5.gz usr/share/quomc/worlds/maze.json \
  usr/share/doc/quomc-tools/copyright usr/share/doc/quomc-tools/changelog.gz
for wanted in "libquomcdev|libjpeg62-turbo" "libquomcdev|libbluetooth3" "libquomc-dev|libquomcdev (= $version)" \
  "libquomc-dev|libjpeg-dev" "quomc-tools|libquomcdev (= $version)" "quomc-tools|libc6"; do
  package=${wanted%%|*}
  need=${wanted#*|}
  grep -qF "$need" <<<"$(depends "$package")" || fail "$package does not depend on $need: $(depends "$package")"
done
echo "ok: contents and dependencies"

# lintian and the tours take a while each, and they run beside the rest; their verdicts come last.
lintian_pid=
if command -v lintian >/dev/null; then
  lintian "${made[@]}" >"$work/lintian" 2>/dev/null &
  lintian_pid=$!
fi

root=$work/root
for deb in "${made[@]}"; do
  dpkg-deb -x "$deb" "$root"
done
export PKG_CONFIG_PATH=$root/usr/lib/$multiarch/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$source/examples/tour.c" $(pkg-config --define-prefix --cflags --libs quomc) \
  -Wl,-rpath,"$root/usr/lib/$multiarch" -o "$work/tour" || fail "building against the unpacked packages"
"$root/usr/bin/quomc-sim" --fast -- "$work/tour" {} "$work/tour.jpg" >"$work/tour.out" 2>&1 &
tour_pid=$!

mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Tour C)
find_package(QuomC $version EXACT REQUIRED)
add_executable(tour "$source/examples/tour.c")
target_link_libraries(tour PRIVATE QuomC::QuomC)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 || fail "find_package(QuomC) in the unpacked packages: $(cat "$work/consumer.log")"
"$root/usr/bin/quomc-sim" --fast -- "$work/consumer/build/tour" {} "$work/tour2.jpg" >"$work/tour2.out" 2>&1 &
cmake_tour_pid=$!

python_deb=$debs/python3-quomc_${version}_$arch.deb
if grep -q '^set(CPACK_COMPONENTS_ALL ".*python' "$build/CPackConfig.cmake"; then
  [ -f "$python_deb" ] || fail "no package $python_deb, though the package build makes one"
  "$(dirname "$0")/python_package_test.sh" "$python_deb" "$root" "$source"
else
  echo "skip: the package build makes no Python package (its configure step says why)"
fi

wait "$tour_pid" || fail "tour: $(cat "$work/tour.out")"
[ -s "$work/tour.jpg" ] || fail "the tour saved no picture"
echo "ok: the tour built against the unpacked packages runs"
wait "$cmake_tour_pid" || fail "tour (CMake): $(cat "$work/tour2.out")"
[ -s "$work/tour2.jpg" ] || fail "the tour built with find_package(QuomC) saved no picture"
echo "ok: the tour built with find_package(QuomC) against the unpacked packages runs"
if [ -n "$lintian_pid" ]; then
  wait "$lintian_pid" || true
  if grep -q "^E:" "$work/lintian"; then
    fail "lintian: $(grep "^E:" "$work/lintian")"
  fi
  echo "ok: lintian reports no error"
fi
