#!/usr/bin/env bash
# The local stand-in of the hosted back end: a private PostgreSQL cluster with
# the schema, procedures and demo seed, and the gateway in front of it.
#
#   eval "$(backend/cluster.sh start)"   start both on free ports; prints the
#                                        exports (address, key, folder, database)
#   backend/cluster.sh stop [DIR]        stop both and remove the folder
#   backend/cluster.sh up DIR            start the back end kept in DIR (built
#                                        there first when it holds none, or one
#                                        built from other migrations or seed)
#   backend/cluster.sh down DIR          stop both and keep the folder's data
#   backend/cluster.sh env [DIR]         print the exports again
#   backend/cluster.sh code [DIR]        issue a connection code for the demo store
#   backend/cluster.sh psql [DIR] [ARGS] psql as the cluster's administrator
#
# DIR defaults to $KIOSK_BACKEND_DIR. `start` makes a fresh temporary folder
# unless KIOSK_BACKEND_DIR names one; KIOSK_PG_PORT and KIOSK_GATEWAY_PORT fix
# the ports (free ones otherwise); KIOSK_PUBLISHABLE_KEY sets the key.
# KIOSK_BACKEND_DB_DIR names another folder of migrations and seed (db/ here).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DB_DIR="${KIOSK_BACKEND_DB_DIR:-$HERE/db}"
GATEWAY_DIR="$HERE/gateway"
DEFAULT_PUBLISHABLE_KEY="sb_publishable_kioskLocalStandInPublishableK01"

say() { printf '[backend] %s\n' "$*" >&2; }
die() {
  say "error: $*"
  exit 1
}

PGBIN="$(pg_config --bindir 2>/dev/null || true)"
[ -x "$PGBIN/initdb" ] || PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$PGBIN/initdb" ] || die "PostgreSQL server binaries not found (install the postgresql package)"

# initdb refuses to run as root: the cluster then belongs to the postgres user.
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

state_dir() {
  local dir="${1:-${KIOSK_BACKEND_DIR:-}}"
  [ -n "$dir" ] || die "no backend folder given (argument or KIOSK_BACKEND_DIR)"
  [ -f "$dir/state" ] || die "no backend runs in $dir"
  printf '%s\n' "$dir"
}

load_state() {
  # shellcheck disable=SC1091
  . "$1/state"
}

admin_psql() {
  local dir="$1"
  shift
  PGOPTIONS='-c client_min_messages=warning' PGPASSWORD="$(cat "$dir/superuser.pass")" "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 \
    -h "$dir/socket" -p "$PG_PORT" -U postgres -d kiosk "$@"
}

print_env() {
  local dir="$1"
  load_state "$dir"
  cat <<EOF
export KIOSK_BACKEND_DIR='$dir'
export KIOSK_BACKEND_URL='$GATEWAY_URL'
export KIOSK_PUBLISHABLE_KEY='$PUBLISHABLE_KEY'
export VITE_KIOSK_BACKEND_URL='$GATEWAY_URL'
export VITE_KIOSK_PUBLISHABLE_KEY='$PUBLISHABLE_KEY'
export KIOSK_DEMO_STORE_ID='$DEMO_STORE_ID'
export KIOSK_PG_HOST='127.0.0.1'
export KIOSK_PG_PORT='$PG_PORT'
export KIOSK_PG_SOCKET_DIR='$dir/socket'
export KIOSK_PG_ADMIN_PASSWORD_FILE='$dir/superuser.pass'
EOF
}

ensure_gateway_modules() {
  [ -d "$GATEWAY_DIR/node_modules/pg" ] && return 0
  say "npm ci in $GATEWAY_DIR"
  (cd "$GATEWAY_DIR" && npm ci --no-audit --no-fund --loglevel=error >&2)
}

start_postgres() {
  local dir="$1" port attempt
  for attempt in 1 2 3 4 5; do
    port="${KIOSK_PG_PORT:-$(free_port)}"
    if as_pg "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 30 \
      -o "-p $port -k $dir/socket -c listen_addresses=127.0.0.1 -c unix_socket_permissions=0700 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null; then
      PG_PORT="$port"
      return 0
    fi
    [ -n "${KIOSK_PG_PORT:-}" ] && break
    say "PostgreSQL did not start on port $port (attempt $attempt); trying another"
  done
  tail -20 "$dir/postgres.log" >&2 || true
  die "PostgreSQL did not start"
}

start_gateway() {
  local dir="$1" i
  ensure_gateway_modules
  : >"$dir/gateway.port"
  (
    cd "$GATEWAY_DIR"
    KIOSK_GATEWAY_PORT="${KIOSK_GATEWAY_PORT:-0}" \
      KIOSK_GATEWAY_PORT_FILE="$dir/gateway.port" \
      KIOSK_PUBLISHABLE_KEY="$PUBLISHABLE_KEY" \
      KIOSK_PG_HOST=127.0.0.1 KIOSK_PG_PORT="$PG_PORT" KIOSK_PG_DATABASE=kiosk \
      KIOSK_PG_USER=kiosk_gateway KIOSK_PG_PASSWORD_FILE="$dir/gateway.pass" \
      KIOSK_MEDIA_DIR="$HERE/media" \
      exec node --import tsx src/main.ts >>"$dir/gateway.log" 2>&1
  ) &
  echo $! >"$dir/gateway.pid"
  for i in $(seq 1 150); do
    if [ -s "$dir/gateway.port" ]; then
      GATEWAY_PORT="$(cat "$dir/gateway.port")"
      return 0
    fi
    kill -0 "$(cat "$dir/gateway.pid")" 2>/dev/null || break
    sleep 0.1
  done
  tail -30 "$dir/gateway.log" >&2 || true
  die "the gateway did not start"
}

apply_migrations() {
  local dir="$1" file name
  admin_psql "$dir" -c "create table if not exists public.schema_migrations (name text primary key, applied_at timestamptz not null default now())"
  for file in "$DB_DIR"/migrations/*.sql; do
    name="$(basename "$file")"
    if [ "$(admin_psql "$dir" -At -v name="$name" <<<"select count(*) from public.schema_migrations where name = :'name'")" = "0" ]; then
      # Each migration and its record commit together or not at all.
      { cat "$file"; printf '\nreset role;\ninsert into public.schema_migrations (name) values (%s);\n' "'$name'"; } |
        admin_psql "$dir" -1 -f - >/dev/null
    fi
  done
  admin_psql "$dir" -c "revoke all on public.schema_migrations from anon, authenticated, service_role" >/dev/null
}

# The seed's settings: the environment's own values (a test's staff PINs, say)
# win over the file's.
seed_settings() {
  local name value
  while IFS='=' read -r name value; do
    case "$name" in '' | \#*) continue ;; esac
    [ -n "${!name:-}" ] || export "$name=$value"
  done <"$DB_DIR/seed/demo.env"
}

seed_demo() {
  local dir="$1"
  seed_settings
  admin_psql "$dir" -f "$DB_DIR/seed/demo.sql" \
    -v store_id="$KIOSK_DEMO_STORE_ID" -v pin_owner="$KIOSK_DEMO_PIN_OWNER" \
    -v pin_manager="$KIOSK_DEMO_PIN_MANAGER" -v pin_staff="$KIOSK_DEMO_PIN_STAFF" \
    -v legacy_device_id="$KIOSK_DEMO_LEGACY_DEVICE_ID" -v pos_lan_address="$KIOSK_DEMO_POS_LAN_ADDRESS" \
    -v media_base="$GATEWAY_URL/storage/v1/object/public" >/dev/null
  # Further parts of the demo (members, coupons, ...) build on the store.
  local part
  for part in "$DB_DIR"/seed/demo-*.sql; do
    [ -f "$part" ] || continue
    admin_psql "$dir" -f "$part" -v store_id="$KIOSK_DEMO_STORE_ID" >/dev/null
  done
  DEMO_STORE_ID="$KIOSK_DEMO_STORE_ID"
}

# The folder, private to the cluster's owner; prints its absolute path.
own_dir() {
  local dir="$1"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  chmod 0700 "$dir"
  mkdir -p "$dir/socket"
  [ "$(id -u)" -ne 0 ] || chown postgres:postgres "$dir" "$dir/socket"
  printf '%s\n' "$dir"
}

# What a cluster's data is built from: the migrations and seed files, and the
# seed's settings with the gateway address that its media rows hold. The staff
# PINs are left out: staff may have changed them since, and a digest of them
# would be a cheap way back to them.
db_digest() {
  (cd "$DB_DIR" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) | sha256sum | cut -d' ' -f1
}
seed_digest() {
  local name
  seed_settings
  {
    while IFS='=' read -r name _; do
      case "$name" in '' | \#* | *_PIN_*) continue ;; esac
      printf '%s=%s\n' "$name" "${!name}"
    done <"$DB_DIR/seed/demo.env"
    printf 'media=%s\n' "$GATEWAY_URL"
  } | sha256sum | cut -d' ' -f1
}

write_state() {
  cat >"$1/state" <<EOF
PG_PORT='$PG_PORT'
GATEWAY_PORT='$GATEWAY_PORT'
GATEWAY_URL='$GATEWAY_URL'
PUBLISHABLE_KEY='$PUBLISHABLE_KEY'
DEMO_STORE_ID='$DEMO_STORE_ID'
EOF
}

# A new cluster in the folder: schema, procedures, gateway and demo seed.
build_fresh() {
  local dir="$1"
  umask 077
  od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$dir/superuser.pass"
  od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$dir/gateway.pass"
  [ "$(id -u)" -ne 0 ] || chown postgres:postgres "$dir/superuser.pass"

  as_pg "$PGBIN/initdb" -D "$dir/data" -U postgres -A scram-sha-256 --pwfile="$dir/superuser.pass" \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    die "initdb failed"
  }
  start_postgres "$dir"
  PGPASSWORD="$(cat "$dir/superuser.pass")" "$PGBIN/createdb" -h "$dir/socket" -p "$PG_PORT" -U postgres kiosk
  apply_migrations "$dir"
  admin_psql "$dir" -v pass="$(cat "$dir/gateway.pass")" <<<"alter role kiosk_gateway password :'pass'"

  start_gateway "$dir"
  GATEWAY_URL="http://127.0.0.1:$GATEWAY_PORT"
  seed_demo "$dir"
}

cmd_start() {
  local dir="${KIOSK_BACKEND_DIR:-}"
  if [ -n "$dir" ]; then
    [ -f "$dir/state" ] && die "a backend already runs in $dir (stop it first)"
    dir="$(own_dir "$dir")"
  else
    dir="$(own_dir "$(mktemp -d "${TMPDIR:-/tmp}/kiosk-backend.XXXXXX")")"
  fi
  trap 'cmd_stop_dir "$dir" >/dev/null 2>&1 || true' ERR
  PUBLISHABLE_KEY="${KIOSK_PUBLISHABLE_KEY:-$DEFAULT_PUBLISHABLE_KEY}"
  build_fresh "$dir"
  write_state "$dir"
  trap - ERR
  say "gateway $GATEWAY_URL, PostgreSQL 127.0.0.1:$PG_PORT, folder $dir"
  print_env "$dir"
}

# The cluster kept in the folder, reused while what it was built from is the
# same; otherwise (or when the folder holds none) built afresh there.
# `built-from` is written last, so that a build cut short is never reused.
cmd_up() {
  local dir="${1:-${KIOSK_BACKEND_DIR:-}}" db seed why="" kept_db="" kept_seed="" kept_store=""
  [ -n "$dir" ] || die "no backend folder given (argument or KIOSK_BACKEND_DIR)"
  [ -f "$dir/state" ] && die "a backend already runs in $dir (down it first)"
  [ ! -d "$dir" ] || [ -f "$dir/superuser.pass" ] || [ -z "$(ls -A "$dir")" ] ||
    die "$dir is not a backend folder"
  dir="$(own_dir "$dir")"
  PUBLISHABLE_KEY="${KIOSK_PUBLISHABLE_KEY:-$DEFAULT_PUBLISHABLE_KEY}"
  db="$(db_digest)"
  if [ -f "$dir/built-from" ] && [ -d "$dir/data" ]; then
    kept_db="$(sed -n 's/^db=//p' "$dir/built-from")"
    kept_seed="$(sed -n 's/^seed=//p' "$dir/built-from")"
    kept_store="$(sed -n 's/^store=//p' "$dir/built-from")"
    [ "$kept_db" = "$db" ] || why="its migrations or seed ($DB_DIR) changed since it was built"
  elif [ -e "$dir/data" ]; then
    why="it holds no record of what it was built from"
  fi

  if [ -n "$kept_db" ] && [ -z "$why" ]; then
    # A start that fails leaves the kept data alone.
    trap 'halt_dir "$dir" >/dev/null 2>&1 || true' EXIT
    # Without a port asked for, the gateway takes the one its media rows name.
    [ -n "${KIOSK_GATEWAY_PORT:-}" ] || [ ! -s "$dir/gateway.port" ] || KIOSK_GATEWAY_PORT="$(cat "$dir/gateway.port")"
    start_postgres "$dir"
    start_gateway "$dir"
    GATEWAY_URL="http://127.0.0.1:$GATEWAY_PORT"
    seed="$(seed_digest)"
    if [ "$seed" = "$kept_seed" ]; then
      DEMO_STORE_ID="$kept_store"
      write_state "$dir"
      trap - EXIT
      say "kept back end reused: gateway $GATEWAY_URL, PostgreSQL 127.0.0.1:$PG_PORT, folder $dir"
      print_env "$dir"
      return 0
    fi
    halt_dir "$dir"
    trap - EXIT
    why="the demo seed's settings or the gateway address differ from those it was built with"
  fi

  if [ -n "$why" ]; then
    say "the back end kept in $dir is not reused: $why; starting afresh"
  else
    say "building the back end in $dir (kept for the next start)"
  fi
  cmd_stop_dir "$dir"
  dir="$(own_dir "$dir")"
  trap 'cmd_stop_dir "$dir" >/dev/null 2>&1 || true' EXIT
  build_fresh "$dir"
  printf 'db=%s\nseed=%s\nstore=%s\n' "$db" "$(seed_digest)" "$DEMO_STORE_ID" >"$dir/built-from"
  write_state "$dir"
  trap - EXIT
  say "gateway $GATEWAY_URL, PostgreSQL 127.0.0.1:$PG_PORT, folder $dir"
  print_env "$dir"
}

# Stops the gateway and PostgreSQL of the folder; its data stays.
halt_dir() {
  local dir="$1" pid i
  if [ -f "$dir/gateway.pid" ]; then
    pid="$(cat "$dir/gateway.pid")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for i in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/gateway.pid"
  fi
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_pg "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -f "$dir/state"
}

cmd_stop_dir() {
  halt_dir "$1"
  rm -rf "$1"
}

# `stop` removes the folder, `down` keeps its data.
cmd_stop() {
  local how="$1" dir="${2:-${KIOSK_BACKEND_DIR:-}}"
  [ -n "$dir" ] || die "no backend folder given (argument or KIOSK_BACKEND_DIR)"
  [ -d "$dir" ] || return 0
  [ -f "$dir/state" ] || [ -f "$dir/superuser.pass" ] || [ -z "$(ls -A "$dir")" ] ||
    die "$dir is not a backend folder"
  if [ "$how" = down ]; then
    halt_dir "$dir"
    say "stopped $dir (its data kept)"
  else
    cmd_stop_dir "$dir"
    say "stopped $dir"
  fi
}

cmd_code() {
  local dir
  dir="$(state_dir "${1:-}")"
  load_state "$dir"
  admin_psql "$dir" -At -F ' ' -v store_id="${2:-$DEMO_STORE_ID}" \
    <<<"select code, to_char(expires_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') from kiosk_admin.issue_connection_code(:'store_id')"
}

case "${1:-}" in
  start) cmd_start ;;
  stop | down) cmd_stop "$1" "${2:-}" ;;
  up) cmd_up "${2:-}" ;;
  env) print_env "$(state_dir "${2:-}")" ;;
  code) cmd_code "${2:-}" "${3:-}" ;;
  psql)
    dir="$(state_dir "${2:-}")"
    load_state "$dir"
    shift 2 || shift $#
    admin_psql "$dir" "$@"
    ;;
  *)
    echo "usage: backend/cluster.sh start | stop [DIR] | up [DIR] | down [DIR] | env [DIR] | code [DIR] [STORE_ID] | psql [DIR] [ARGS]" >&2
    exit 2
    ;;
esac
