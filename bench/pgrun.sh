#!/usr/bin/env bash
# bench/pgrun.sh [benchmark flags]: the PostgreSQL search benchmarks. Starts a PostgreSQL server of
# its own on a cluster kept in build/bench/postgres (made once, reached only through a Unix socket
# in that folder), runs bench/run.sh with the pgsearch benchmarks on it (the first run loads the
# reference store into its database), and stops the server again.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
velumark_install_deps postgresql
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
folder=$PWD/build/bench/postgres
# initdb and the server refuse to run as root: root runs them as the package's user postgres.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
mkdir -p "$folder"
[ "$(id -u)" -ne 0 ] || chown postgres: "$folder"
if [ ! -f "$folder/data/PG_VERSION" ]; then
    as_owner "$bin/initdb" -D "$folder/data" -U postgres --auth=trust --encoding=UTF8 --locale=C --no-sync \
        >"$folder/setup.log"
    # A benchmark's cluster: nothing needs to survive a crash; room to cache the store.
    cat >>"$folder/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$folder'
port = 5432
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 2GB
max_wal_size = 8GB
maintenance_work_mem = 1GB
CONF
fi
as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w start >/dev/null
trap 'as_owner "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null' EXIT
superuser() { psql -X -q -h "$folder" -p 5432 -U postgres -d postgres -tA "$@"; }
[ -n "$(superuser -c "SELECT 1 FROM pg_roles WHERE rolname = 'team'")" ] ||
    superuser -c "CREATE ROLE team LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE"
[ -n "$(superuser -c "SELECT 1 FROM pg_database WHERE datname = 'notes'")" ] ||
    superuser -c "CREATE DATABASE notes OWNER team ENCODING 'UTF8' TEMPLATE template0"
export VELUMARK_BENCH_PG="host=$folder port=5432 dbname=notes user=team"
bench/run.sh --benchmark_filter='^pgsearch/' "$@"
