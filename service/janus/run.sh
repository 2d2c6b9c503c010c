#!/bin/bash
# Runs Janus in the foreground with its configuration and log under DIR:
#   run.sh DIR API_PORT ADMIN_PORT SECRET_FILE [ICE_INTERFACES]
# The HTTP API (/janus) listens on 127.0.0.1:API_PORT, the admin API
# (/admin) on 127.0.0.1:ADMIN_PORT; SECRET_FILE holds the admin secret
# (made, random, when it does not exist), which is also the key for making
# streaming mountpoints and audio rooms. ICE_INTERFACES (default "lo") are
# the interfaces Janus offers media on. Started by root, Janus runs as the
# system user maruvel-janus (made on the first start), which owns DIR: the
# folders above DIR must let other users through. Stop it with SIGTERM or
# SIGINT.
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

# Janus parses what browsers send, so it never runs as root: started as
# root, it runs as a system user of its own, which alone can read DIR (the
# configuration holds the admin secret). The secret file stays the caller's.
run_as=()
if [[ $EUID -eq 0 ]]; then
    user=maruvel-janus
    # Another copy may be making the user at the same time.
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
        id -u "$user" >/dev/null
    chown "$user:$user" "$dir"
    chmod 700 "$dir"
    # A log left by a copy that ran as root; -h: a link is not followed.
    [[ ! -e "$dir/janus.log" ]] || chown -h "$user:$user" "$dir/janus.log"
    run_as=(setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs --)
    "${run_as[@]}" test -x "$dir" || {
        echo "$0: user $user cannot reach $dir: a folder above it is closed to other users (chmod o+x it)" >&2
        exit 1
    }
fi

# Ports for ICE and for the mountpoints' RTP, from the API port upwards, so
# that two copies side by side (tests) do not share them.
ice_ports="$((api_port + 2))-$((api_port + 201))"
rtp_ports="$((api_port + 202))-$((api_port + 401))"
# Each file is written new and renamed over the old one: run as root, this
# never writes through a link that the user owning DIR put there.
for template in "$(dirname "$0")"/*.jcfg.in; do
    tmp=$(mktemp "$dir/.jcfg.XXXXXX")
    # The secret is put in by the shell itself, never on a command line
    # that other users could read.
    conf=$(sed -e "s|@DIR@|$dir|g" -e "s|@API_PORT@|$api_port|g" \
        -e "s|@ADMIN_PORT@|$admin_port|g" -e "s|@ICE_PORTS@|$ice_ports|g" -e "s|@RTP_PORTS@|$rtp_ports|g" \
        -e "s|@ICE_INTERFACES@|$interfaces|g" "$template")
    printf '%s\n' "${conf//@ADMIN_SECRET@/$secret}" >"$tmp"
    [[ $EUID -ne 0 ]] || chown "$user:$user" "$tmp"
    mv -fT "$tmp" "$dir/$(basename "$template" .in)"
done
exec "${run_as[@]}" janus -F "$dir" -N -L "$dir/janus.log"
