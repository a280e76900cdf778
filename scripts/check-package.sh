#!/usr/bin/env bash
# Builds the Debian package from the current build and runs Debian's checks on it and on its
# menu entry and AppStream metadata; builds whatever is not built yet.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"

install_packages
configure_build
build_targets
PACKAGE="$(cpack_package)"
echo "package: $PACKAGE"
dpkg-deb --info "$PACKAGE"

CHECK_DIR="$(mktemp -d)"
trap 'rm -rf "$CHECK_DIR"' EXIT
dpkg-deb --extract "$PACKAGE" "$CHECK_DIR"
desktop-file-validate "$CHECK_DIR"/usr/share/applications/*.desktop
echo "desktop-file-validate: passed"
# The screenshots are the project's web pages: nothing here may reach them.
appstreamcli validate --no-net "$CHECK_DIR"/usr/share/metainfo/*.metainfo.xml
# Errors fail the check; warnings are printed and reviewed by hand.
lintian --fail-on error --tag-display-limit 0 "$PACKAGE"
echo "lintian: no errors"
