#!/usr/bin/env bash
# Installs every Debian package Folvane needs to build, run and test.
# Only missing packages are installed, so a second run takes seconds.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config
  # libraries behind the platform stand-ins
  libqpdf-dev libgnutls28-dev libpoppler-cpp-dev libpoppler-private-dev liblcms2-dev libfreetype-dev libfontconfig-dev
  libpolyclipping-dev libjpeg-dev libpng-dev libtiff-dev
  libgif-dev zlib1g-dev libdeflate-dev libcurl4-openssl-dev libjbig2dec0-dev libopenjp2-7-dev
  libssl-dev qt6-base-dev qt6-image-formats-plugins libtesseract-dev
  # the desktop's own file dialogs (GTK) through Qt's platform theme
  qt6-gtk-platformtheme
  # test tools and independent readers
  libgtest-dev libgmock-dev libbenchmark-dev qpdf poppler-utils ghostscript afl++
  epubcheck default-jre-headless antiword python3-xlrd python3-olefile python3-html5lib unrtf libmobi-tools openssl python3
  libtiff-tools libgsf-bin libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-draw-nogui unzip
  libreoffice-impress-nogui imagemagick
  # the print service behind the virtual printer's queue (its filters make PDF of any job)
  cups-daemon cups-client cups-filters cups-filters-core-drivers
  # a virtual X server for the window screenshots
  xvfb xauth
  # the desktop side: the opener, and checks of the installed desktop entries
  xdg-utils desktop-file-utils
  # fonts, CMaps and colour profiles
  fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-crosextra-carlito
  fonts-crosextra-caladea poppler-data icc-profiles-free colord-data
  # OCR language data
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus tesseract-ocr-ukr
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# Where the print service runs and the programs are built, add the virtual printer's queue.
bash "$(dirname "$0")/printer-queue.sh" install --if-running || echo "setup: the printer queue was not added"
