#!/usr/bin/env bash
# The Debian package from a built tree: CPack packs what the build installs
# (no rebuild), then dpkg-deb shows its files, dependencies and conffiles, and
# the packed player answers --version from an unpacked copy.
# usage: deb_package_test.sh BUILD_DIR
set -uo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no package"; cat "$work/cpack.log"; exit 1; }
echo "package: $(basename "$deb")"

# Files: the three programs, the desktop files, the .env as configuration.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/zelmora-player ./usr/bin/zelmora-cli ./usr/bin/zelmora-devserver \
            ./etc/zelmora-player/.env \
            ./usr/share/applications/com.zelmora.Player.desktop \
            ./usr/share/metainfo/com.zelmora.Player.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/com.zelmora.Player.svg \
            ./usr/share/icons/hicolor/256x256/apps/com.zelmora.Player.png; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
grep -q '^\./usr/bin/\.env$\|^\./usr/local/' <<<"$contents" && fail "files outside the Debian layout"

# Dependencies: what dpkg-shlibdeps found (versioned libraries) and what is loaded at run time.
fields=$(dpkg-deb -f "$deb" Package Depends Section)
echo "$fields"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6quick6 (>= ' 'libsqlite3-0 (>= ' \
           'libmpv2' 'qml6-module-qtquick-controls' 'qt6-qpa-plugins'; do
  grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep"
done
grep -qF '/work/' <<<"$depends" && fail "Depends names a build path"

# Conffiles: the deployment's .env survives upgrades.
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null)
[ "$conffiles" = "/etc/zelmora-player/.env" ] || fail "conffiles: '$conffiles'"

# The packed player runs: headless --version from an unpacked copy.
dpkg-deb -x "$deb" "$work/root"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/zelmora-player" --version 2>&1)
[[ "$version" == "zelmora-player "* ]] || fail "--version: $version"

if [ "$failures" -gt 0 ]; then
  echo "0 passed, $failures failed"
  exit 1
fi
echo "package inspection passed"
