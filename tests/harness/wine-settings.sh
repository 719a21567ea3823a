#!/usr/bin/env bash
# Registry settings of the test prefix: Direct3D through GDI (the only
# DirectDraw path that shows under Xvfb) and fonts pinned to installed ones,
# so that screenshots repeat.
set -eu
reg() { timeout 60 wine reg add "$@" /f >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d gdi
for f in Arial "Arial Bold" Tahoma "MS Sans Serif" "Microsoft Sans Serif" "Segoe UI" Verdana "Times New Roman" "Courier New"; do
  case "$f" in
    "Times New Roman") t="Liberation Serif";;
    "Courier New") t="Liberation Mono";;
    *) t="Liberation Sans";;
  esac
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$f" /t REG_SZ /d "$t"
done
# The faces the Korean and Japanese windows ask for, from Debian's fonts
# (fonts-unfonts-core, fonts-ipafont-gothic), so that Hangul and Kana draw.
reg 'HKCU\Software\Wine\Fonts\Replacements' /v Gulim /t REG_SZ /d UnDotum
reg 'HKCU\Software\Wine\Fonts\Replacements' /v "MS Gothic" /t REG_SZ /d IPAGothic
reg 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
