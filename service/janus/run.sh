#!/bin/bash
# Runs Janus in the foreground with its configuration and log under DIR:
#   run.sh DIR API_PORT ADMIN_PORT SECRET_FILE [ICE_INTERFACES [PUBLIC_ADDRESS]]
# The HTTP API (/janus) listens on 127.0.0.1:API_PORT, the admin API
# (/admin) on 127.0.0.1:ADMIN_PORT; SECRET_FILE holds the admin secret
# (made, random, when it does not exist), which is also the key for making
# streaming mountpoints and audio rooms. ICE_INTERFACES (default "lo") are
# the interfaces (or addresses) Janus offers media on, separated by commas;
# PUBLIC_ADDRESS, when Janus sits behind a one-to-one NAT, is the address
# its candidates name instead. Started by root, Janus runs as the
# system user maruvel-janus (made on the first start), which owns DIR: the
# folders above DIR must let other users through. Stop it with SIGTERM or
# SIGINT.
set -euo pipefail

[[ $# -ge 4 ]] || { echo "usage: $0 DIR API_PORT ADMIN_PORT SECRET_FILE [ICE_INTERFACES [PUBLIC_ADDRESS]]" >&2; exit 2; }
dir=$(realpath -m "$1")
api_port=$2 admin_port=$3 secret_file=$4 interfaces=${5:-lo} public=${6:-}
for p in "$api_port" "$admin_port"; do
    [[ "$p" =~ ^[0-9]+$ ]] || { echo "bad port: $p" >&2; exit 2; }
done
[[ "$interfaces" =~ ^[A-Za-z0-9.,:-]+$ ]] || { echo "bad interfaces: $interfaces" >&2; exit 2; }
[[ "$public" =~ ^[0-9A-Fa-f.,:]*$ ]] || { echo "bad public address: $public" >&2; exit 2; }

if [[ ! -s "$secret_file" ]]; then
    (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$secret_file")
fi
secret=$(cat "$secret_file")
[[ "$secret" =~ ^[0-9a-f]{64}$ ]] || { echo "bad secret in $secret_file" >&2; exit 2; }

# Janus parses what browsers send, so it never runs as root: started as
# root, it runs as a system user of its own, which alone can read DIR (the
# configuration holds the admin secret). The secret file stays the caller's.
source "$(dirname "$0")/../server_user.sh"
server_user maruvel-janus
own_folder "$dir"

# ICE: Janus gathers candidates on the addresses of the interfaces it is
# given (ice_enforce_list), and the SDP names the first one's. It never
# gathers on a loopback interface, though: enforced, lo matches nothing, and
# libnice then gathers on every address, IPv6 and link-local ones too, and
# Janus offers them all. Naming 127.0.0.1 in every candidate instead (a
# one-to-one NAT mapping) is no way out: a browser that hides its own
# addresses (mDNS), as one without a microphone's permission does, then
# finds no path. So for loopback Janus names 127.0.0.1 in the SDP and
# gathers on the machine's IPv4 addresses only (nothing enforced). With
# PUBLIC_ADDRESS (behind a NAT) its candidates name that address.
loopback=1
for i in ${interfaces//,/ }; do
    [[ "$i" == lo || "$i" == 127.* ]] || loopback=""
done
nat=""
if [[ -n "$loopback" ]]; then
    local_ip=127.0.0.1
else
    local_ip=${interfaces%%,*} nat="ice_enforce_list = \"$interfaces\""
fi
[[ -z "$public" ]] || nat+=$'\n\t'"nat_1_1_mapping = \"$public\""

# Ports for ICE and for the mountpoints' RTP, from the API port upwards, so
# that two copies side by side (tests) do not share them.
ice_ports="$((api_port + 2))-$((api_port + 201))"
rtp_ports="$((api_port + 202))-$((api_port + 401))"
for template in "$(dirname "$0")"/*.jcfg.in; do
    # The secret is put in by the shell itself, never on a command line
    # that other users could read.
    conf=$(sed -e "s|@DIR@|$dir|g" -e "s|@API_PORT@|$api_port|g" \
        -e "s|@ADMIN_PORT@|$admin_port|g" -e "s|@ICE_PORTS@|$ice_ports|g" -e "s|@RTP_PORTS@|$rtp_ports|g" \
        -e "s|@LOCAL_IP@|$local_ip|g" "$template")
    conf=${conf//@ADMIN_SECRET@/$secret}
    printf '%s\n' "${conf//@NAT@/$nat}" | write_owned "$dir/$(basename "$template" .in)"
done
# Its log goes through the mask: a token a page sent may be in it.
exec "${RUN_AS[@]}" janus -F "$dir" -o > >(mask_keys_into "$dir/janus.log") 2>&1
