#!/usr/bin/env bash
# Runs a test program from a home that differs from a fresh one in every way a user's may: the
# application's own settings and data, font rules, and the desktop's theme and scaling. The windows'
# tests must not see any of it. Usage: AnotherUsersHome.sh <program> [arguments]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/Vantrel" "$home/.local/share/Vantrel" "$home/.config/fontconfig"
cat > "$home/.config/Vantrel/Vantrel.conf" <<'SETTINGS'
[General]
appearance=dark
lastWindowWidth=400
lastWindowHeight=300
defaultPort=8443
engine=libressl
SETTINGS
printf '[{"broken":' > "$home/.local/share/Vantrel/favourites.json"
# Every face drawn four times as large, in another family.
for rules in "$home/.fonts.conf" "$home/.config/fontconfig/fonts.conf"; do
    cat > "$rules" <<'FONTS'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <edit name="family" mode="prepend" binding="strong"><string>DejaVu Serif</string></edit>
    <edit name="pixelsize" mode="assign" binding="strong"><double>40</double></edit>
  </match>
</fontconfig>
FONTS
done
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export QT_SCALE_FACTOR=3 QT_FONT_DPI=288 QT_STYLE_OVERRIDE=Windows
exec "$@"
