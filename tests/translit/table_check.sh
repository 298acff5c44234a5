#!/bin/sh
# table_check.sh PACKAGE... -- COMMAND...
#
# Runs COMMAND, a table generator's --check, where every Debian PACKAGE it
# reads its data from is installed; else says which are missing and exits 77,
# which ctest counts as skipped.
missing=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if ! dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $1"
  fi
  shift
done
[ "$1" = "--" ] && shift
if [ -n "$missing" ]; then
  echo "skipped: the table's data comes from Debian packages that are not installed:$missing" \
    "(apt-get install$missing)"
  exit 77
fi
exec "$@"
