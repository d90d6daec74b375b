#!/usr/bin/env bash
# Serves the IPC round-trip pairs until this script's standard input closes:
#   DIR/harness.ready       ostrel-harness on a workspace of 100 run records (a 94 KB listing)
#   DIR/bare-list.ready     the bare cpp-httplib server answering that listing's bytes
#   DIR/bare-status.ready   the same server answering the ostrel_status reply's bytes
# Each file holds the server's ready line ({"url":...,"token":...}) for `ipc-round-trip calls`.
#   bench/ipc_servers.sh DIR [BUILD_DIR]
set -euo pipefail
dir=$1
build=${2:-$(dirname "$0")/../build}
bin=$build/bin
tool=$build/bench/whole-process
ipc=$build/bench/ipc-round-trip
rm -rf "$dir"
mkdir -p "$dir"
"$tool" fixture "$dir/app-data" 100 listing

fifo=$dir/stop
mkfifo "$fifo"
exec 3<>"$fifo"  # the one writer: the servers see the end of input when this script ends
started=()
trap 'exec 3>&-; for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done' EXIT

wait_ready() {
  for _ in $(seq 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "ipc_servers: no ready line in $1" >&2
  exit 1
}

"$bin/ostrel-harness" --app-data "$dir/app-data" <"$fifo" 3>&- >"$dir/harness.ready" &
started+=($!)
wait_ready "$dir/harness.ready"
url=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$dir/harness.ready")
token=$(sed -n 's/.*"token":"\([^"]*\)".*/\1/p' "$dir/harness.ready")
for command in ostrel_list_runs ostrel_status; do
  curl -sf -X POST -H "X-Ostrel-Token: $token" -H 'Content-Type: application/json' -d '{}' \
    -o "$dir/$command.reply" "$url/ipc/$command"
done

"$ipc" bare-server "$dir/ostrel_list_runs.reply" <"$fifo" 3>&- >"$dir/bare-list.ready" &
started+=($!)
"$ipc" bare-server "$dir/ostrel_status.reply" <"$fifo" 3>&- >"$dir/bare-status.ready" &
started+=($!)
wait_ready "$dir/bare-list.ready"
wait_ready "$dir/bare-status.ready"
echo "serving: $(wc -c <"$dir/ostrel_list_runs.reply") bytes of listing, $(wc -c <"$dir/ostrel_status.reply") bytes of status" >&2
cat >/dev/null
