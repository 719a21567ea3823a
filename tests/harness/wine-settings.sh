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
reg 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
