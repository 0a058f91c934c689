#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The school's tests of a Windows build run under wine, which cannot start Linux's PostgreSQL:
# CTest starts one here first and stops it after them.
#   start <folder>: a new cluster of Debian's PostgreSQL in <folder>, listening on 127.0.0.1 only
#     (no Unix socket) at a free port, with TLS, everyone let in without a password; its connection,
#     "host=127.0.0.1 port=<port>", written to <folder>/connection.
#   stop <folder>: stops it and removes <folder>.
# PostgreSQL will not run as root: then its programs run as the package's user postgres.
set -eu
folder=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL is not installed (apt install postgresql)" >&2; exit 1; }
as=""
[ "$(id -u)" -ne 0 ] || as="runuser -u postgres --"

case $1 in
start)
  rm -rf "$folder"
  mkdir -p "$folder"
  [ -z "$as" ] || chown postgres "$folder"
  $as "$bin/initdb" -D "$folder/data" -U runvela_admin -A trust -E UTF8 --locale=C -N \
    >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
  # TLS offered with a certificate of its own, as a school's server would (libpq's default,
  # sslmode=prefer, takes it).
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -keyout "$folder/data/server.key" -out "$folder/data/server.crt" 2>/dev/null
  [ -z "$as" ] || chown postgres "$folder/data/server.key" "$folder/data/server.crt"
  chmod 600 "$folder/data/server.key"
  # A port the system says is free may be taken before the server binds it: a few tries.
  for try in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
    if $as "$bin/pg_ctl" -D "$folder/data" -l "$folder/log" -w -o "-c listen_addresses=127.0.0.1 \
-p $port -c unix_socket_directories='' -c ssl=on -c fsync=off" start >/dev/null 2>&1; then
      echo "host=127.0.0.1 port=$port" >"$folder/connection"
      exit 0
    fi
  done
  cat "$folder/log" >&2
  exit 1
  ;;
stop)
  if [ -f "$folder/data/postmaster.pid" ]; then
    $as "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null
  fi
  rm -rf "$folder"
  ;;
*)
  echo "usage: $0 start|stop <folder>" >&2
  exit 2
  ;;
esac
