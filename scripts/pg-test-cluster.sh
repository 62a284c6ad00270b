#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for the store's tests.
#
#   pg-test-cluster.sh start    create the cluster (first time) and start it; prints its URI
#   pg-test-cluster.sh stop     stop it, keeping its data (start brings the same rows back)
#   pg-test-cluster.sh env      print the exports that point the tests at it
#   pg-test-cluster.sh destroy  stop it and remove its folder
#
# The cluster lives in QUORVANE_PG_DIR (default: a folder quorvane-pg-test under TMPDIR or /tmp),
# listens on 127.0.0.1 on a free port and on a socket in that folder, trusts local connections
# and holds the database quorvane_test. initdb refuses to run as root, so under root the
# cluster belongs to the user postgres.
#
# CI:   scripts/pg-test-cluster.sh start && eval "$(scripts/pg-test-cluster.sh env)"
#       ctest ...; scripts/pg-test-cluster.sh destroy
set -euo pipefail

dir="${QUORVANE_PG_DIR:-${TMPDIR:-/tmp}/quorvane-pg-test}"
data="$dir/data"
socket="$dir/socket"
database=quorvane_test

bindir="${PG_BINDIR:-}"
if [ -z "$bindir" ]; then
  for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$candidate/initdb" ]; then bindir="$candidate"; break; fi
  done
fi
if [ -z "$bindir" ] && command -v initdb >/dev/null; then bindir="$(dirname "$(command -v initdb)")"; fi
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "pg-test-cluster: PostgreSQL server programs (initdb, pg_ctl) not found; install postgresql" >&2
  exit 1
fi

owner="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then owner=postgres; fi

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -un)" = "$owner" ]; then
    "$@"
  else
    runuser -u "$owner" -- "$@"
  fi
}

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  echo "pg-test-cluster: no free port found" >&2
  return 1
}

port_of() { cat "$dir/port"; }

uri() { echo "postgresql://postgres@127.0.0.1:$(port_of)/$database"; }

running() { [ -d "$data" ] && as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; }

create() {
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$socket"
  chown "$owner" "$dir" "$socket"
  as_owner "$bindir/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  local port
  port="$(free_port)"
  echo "$port" >"$dir/port"
  # Everything the server needs sits in its own configuration, so a plain pg_ctl start (as the
  # store's server-restart test does) brings it back on the same port.
  as_owner tee -a "$data/postgresql.conf" >/dev/null <<CONF
port = $port
listen_addresses = '127.0.0.1'
unix_socket_directories = '$socket'
fsync = off
CONF
}

start() {
  if [ ! -f "$data/PG_VERSION" ]; then create; fi
  if ! running; then
    as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 start >/dev/null
  fi
  if ! "$bindir/psql" -h "$socket" -p "$(port_of)" -U postgres -d postgres -tAc \
      "SELECT 1 FROM pg_database WHERE datname = '$database'" | grep -q 1; then
    "$bindir/createdb" -h "$socket" -p "$(port_of)" -U postgres -E UTF8 -T template0 "$database"
  fi
  uri
}

stop() {
  if running; then as_owner "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null; fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env)
    if [ ! -f "$dir/port" ]; then
      echo "pg-test-cluster: no cluster in $dir; run start first" >&2
      exit 1
    fi
    echo "export QUORVANE_TEST_PG=$(uri)"
    echo "export QUORVANE_TEST_PG_DATA=$data"
    echo "export QUORVANE_PG_DIR=$dir"
    ;;
  destroy)
    stop
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop|env|destroy" >&2
    exit 2
    ;;
esac
