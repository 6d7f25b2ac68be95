#!/usr/bin/env bash
# The Debian package, made from this build: what it holds and declares, lintian, its man pages,
# and both programs unpacked from it into a temporary root: --version, and the console started
# in a terminal against the unpacked demo Gateway.
source "$(dirname "$0")/lib.bash"

[[ -f "$BUILD_DIR/CPackConfig.cmake" ]] || fail "no CPack configuration in $BUILD_DIR"
(cd "$WORK" && cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log" >&2; fail "cpack"; }
debs=("$WORK"/pkg/tarnel-console_*_amd64.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "no tarnel-console_<version>_amd64.deb: $(ls "$WORK/pkg")"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "tarnel-console_${version}_amd64.deb" ]] || fail "file name $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6}' >"$WORK/files"
for file in ./usr/bin/tarnel-console ./usr/bin/tarnel-demo-gateway \
  ./usr/share/man/man1/tarnel-console.1.gz ./usr/share/man/man1/tarnel-demo-gateway.1.gz \
  ./usr/share/doc/tarnel-console/README.md ./usr/share/doc/tarnel-console/LICENSE \
  ./usr/share/doc/tarnel-console/copyright ./usr/share/doc/tarnel-console/changelog.gz; do
  grep -qx -- "$file" "$WORK/files" || fail "the package lacks $file: $(cat "$WORK/files")"
done
# dpkg-shlibdeps found what the programs link.
dpkg-deb -f "$deb" Depends | grep -q "libc6 (>=" || fail "Depends: $(dpkg-deb -f "$deb" Depends)"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$WORK/lintian" 2>&1 || { cat "$WORK/lintian" >&2; fail "lintian"; }
else
  echo "package e2e: lintian is not installed (scripts/install-deps installs it); not checked"
fi

ROOT="$WORK/root"
dpkg-deb -x "$deb" "$ROOT"
for page in "$ROOT"/usr/share/man/man1/*.1.gz; do
  MANWIDTH=80 man --warnings -l "$page" >"$WORK/man.txt" 2>"$WORK/man.err" || fail "man $page"
  [[ ! -s "$WORK/man.err" ]] || fail "man warns on $(basename "$page"): $(cat "$WORK/man.err")"
  grep -q "EXIT STATUS" "$WORK/man.txt" || fail "$(basename "$page") has no exit status"
done

CONSOLE="$ROOT/usr/bin/tarnel-console"
GATEWAY="$ROOT/usr/bin/tarnel-demo-gateway"
for program in "$CONSOLE" "$GATEWAY"; do
  name=$(basename "$program")
  line=$("$program" --version) || fail "$name --version"
  [[ $line =~ ^$name\ $version\ \(commit\ [0-9a-z-]+\)$ ]] || fail "$name --version: $line"
  [[ $line == "$("$BUILD_DIR/$name" --version)" ]] || fail "$name --version differs from the build's"
done

port=$(free_port)
start_gateway "$port"
start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "NET * Connected"
keys F10
wait_for "EXIT=0"
echo "package e2e: ok"
