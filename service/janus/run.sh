#!/bin/bash
# Runs Janus in the foreground with its configuration and log under DIR:
#   run.sh DIR API_PORT ADMIN_PORT SECRET_FILE [ICE_INTERFACES]
# The HTTP API (/janus) listens on 127.0.0.1:API_PORT, the admin API
# (/admin) on 127.0.0.1:ADMIN_PORT; SECRET_FILE holds the admin secret
# (made, random, when it does not exist), which is also the key for making
# streaming mountpoints and audio rooms. ICE_INTERFACES (default "lo") are
# the interfaces Janus offers media on. Stop it with SIGTERM or SIGINT.
set -euo pipefail

[[ $# -ge 4 ]] || { echo "usage: $0 DIR API_PORT ADMIN_PORT SECRET_FILE [ICE_INTERFACES]" >&2; exit 2; }
dir=$(realpath -m "$1")
api_port=$2 admin_port=$3 secret_file=$4 interfaces=${5:-lo}
for p in "$api_port" "$admin_port"; do
    [[ "$p" =~ ^[0-9]+$ ]] || { echo "bad port: $p" >&2; exit 2; }
done
[[ "$interfaces" =~ ^[A-Za-z0-9.,:-]+$ ]] || { echo "bad interfaces: $interfaces" >&2; exit 2; }

mkdir -p -m 700 "$dir"
if [[ ! -s "$secret_file" ]]; then
    (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$secret_file")
fi
secret=$(cat "$secret_file")
[[ "$secret" =~ ^[0-9a-f]{64}$ ]] || { echo "bad secret in $secret_file" >&2; exit 2; }

# Ports for ICE and for the mountpoints' RTP, from the API port upwards, so
# that two copies side by side (tests) do not share them.
ice_ports="$((api_port + 2))-$((api_port + 201))"
rtp_ports="$((api_port + 202))-$((api_port + 401))"
for template in "$(dirname "$0")"/*.jcfg.in; do
    (umask 077 && sed -e "s|@DIR@|$dir|g" -e "s|@ADMIN_SECRET@|$secret|g" -e "s|@API_PORT@|$api_port|g" \
        -e "s|@ADMIN_PORT@|$admin_port|g" -e "s|@ICE_PORTS@|$ice_ports|g" -e "s|@RTP_PORTS@|$rtp_ports|g" \
        -e "s|@ICE_INTERFACES@|$interfaces|g" "$template" >"$dir/$(basename "$template" .in)")
done
exec janus -F "$dir" -N -L "$dir/janus.log"
