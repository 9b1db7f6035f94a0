#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Sourced or run by the other scripts; does nothing when all are present.
set -euo pipefail

QVX_PACKAGES=(
  cmake ninja-build g++ pkg-config libgtest-dev       # build and unit tests
  clang libclang-rt-14-dev                            # fuzz targets (libFuzzer)
  netpbm imagemagick graphicsmagick python3-pil       # independent encoders and decoders
  libwmf-bin ghostscript libtiff-tools libjpeg-turbo-progs libjpeg-dev
  libjpeg62-turbo-dev giflib-tools                   # the JPEG library of the JPEG filter; gifbuild, giftext
  libmagickcore-6.q16-6-extra fonts-urw-base35        # WMF reader of /usr/bin/convert; fonts of libwmf
  time                                                # peak memory in the benchmarks
  hp2xx gnuplot-nox pstoedit plotutils fig2dev        # HP-GL, CGM and EPS readers and writers
  libwpg-tools librsvg2-bin                           # WPG reader (wpg2svg) and SVG renderer
  scribus xvfb xauth                                  # CGM reference reader (Scribus's import, headless)
  strace                                              # system calls counted by bench/syscalls.sh
  python3-ezdxf python3-matplotlib                    # DXF reference reader (ezdxf's drawing add-on)
  gdal-bin                                            # DXF producer and benchmark peer
)
# Installed without their recommended packages (LibreOffice renders the
# metafile checks and reads CGM and OS/2 metafiles; with recommends it is
# several times larger).
QVX_PACKAGES_NORECOMMENDS=(
  libreoffice-draw libreoffice-impress
)

missing=()
for p in "${QVX_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -q "${missing[@]}" >/dev/null 2>&1 ||
    { $SUDO apt-get update -q >/dev/null && $SUDO apt-get install -y -q "${missing[@]}" >/dev/null; }
fi
missing=()
for p in "${QVX_PACKAGES_NORECOMMENDS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { $SUDO apt-get update -q >/dev/null && $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; }
fi
