#!/usr/bin/env bash
# Adds the print queue "Brenvik PDF Printer" to the system's print service (CUPS), or
# removes it. Run as root.
#
#   tools/printer-queue.sh install   [options]
#   tools/printer-queue.sh uninstall [options]
#
# install copies the printer helper and the queue's back end into one folder of root's
# (the back end runs as root under CUPS and starts the helper as the job's user, so
# neither may be a file another user can change), links the back end into CUPS's
# back-end folder as "brenvikpdf", and adds the queue. uninstall removes all three.
#
# Options:
#   --bin DIR          the built programs (default: build/bin of this source tree)
#   --prefix DIR       where the printer's programs are kept (default /usr/local/lib/folvane-printer)
#   --backend-dir DIR  CUPS's back-end folder (default: cups-config's, else /usr/lib/cups/backend)
#   --server HOST:PORT the print service (default: the machine's own)
#   --if-running       do nothing, quietly, when no print service is running
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-}
shift || true
bin="$here/build/bin"
prefix=/usr/local/lib/folvane-printer
backend_dir=
server=
if_running=0
while (($#)); do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --backend-dir) backend_dir=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --if-running) if_running=1; shift ;;
    *) echo "printer-queue: unknown option $1" >&2; exit 2 ;;
  esac
done

queue=Brenvik_PDF_Printer   # CUPS allows no spaces in queue names
description="Brenvik PDF Printer"
link_name=brenvikpdf
ppd="$here/platform/printer/cups/brenvik-pdf-printer.ppd"
server_args=()
[[ -n "$server" ]] && server_args=(-h "$server")

if [[ -z "$backend_dir" ]]; then
  serverbin=$(cups-config --serverbin 2>/dev/null || true)
  backend_dir=${serverbin:-/usr/lib/cups}/backend
fi

if ((if_running)); then
  if ! command -v lpstat >/dev/null || ! lpstat "${server_args[@]}" -r 2>/dev/null | grep -q 'is running'; then
    exit 0
  fi
  [[ "$action" == install && ! -x "$bin/folvane-printer-backend" ]] && exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "printer-queue: run as root (the queue's back end is installed for CUPS)" >&2
  exit 1
fi

case "$action" in
  install)
    for program in folvane-helper folvane-printer-backend; do
      [[ -x "$bin/$program" ]] || { echo "printer-queue: $bin/$program is not built" >&2; exit 1; }
    done
    install -d -m 0755 -o root -g root "$prefix"
    install -m 0755 -o root -g root "$bin/folvane-helper" "$prefix/folvane-helper"
    # Mode 0700: CUPS runs a back end that only root may run as root.
    install -m 0700 -o root -g root "$bin/folvane-printer-backend" "$prefix/folvane-printer-backend"
    for module in "$bin"/libfolvane-pagedrawing.so; do
      [[ -f "$module" ]] && install -m 0644 -o root -g root "$module" "$prefix/"
    done
    install -d -m 0755 "$backend_dir"
    ln -sfn "$prefix/folvane-printer-backend" "$backend_dir/$link_name"
    lpadmin "${server_args[@]}" -p "$queue" -D "$description" -L "Folvane" -E -v "$link_name:/" -P "$ppd" \
      -o printer-error-policy=abort-job -o printer-is-shared=false
    echo "printer-queue: \"$description\" added as queue $queue"
    ;;
  uninstall)
    if lpstat "${server_args[@]}" -p "$queue" >/dev/null 2>&1; then
      lpadmin "${server_args[@]}" -x "$queue"
    fi
    if [[ -L "$backend_dir/$link_name" ]]; then
      rm -f "$backend_dir/$link_name"
    fi
    rm -f "$prefix/folvane-helper" "$prefix/folvane-printer-backend" "$prefix/libfolvane-pagedrawing.so"
    [[ -d "$prefix" ]] && rmdir "$prefix" 2>/dev/null || true
    echo "printer-queue: \"$description\" removed"
    ;;
  *)
    echo "usage: tools/printer-queue.sh install|uninstall [--bin DIR] [--prefix DIR] [--backend-dir DIR] [--server HOST:PORT] [--if-running]" >&2
    exit 2
    ;;
esac
