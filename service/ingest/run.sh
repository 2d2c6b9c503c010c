#!/bin/bash
# Runs the local ingest (nginx with the RTMP module) in the foreground, with
# all its files under DIR: config, logs, pid and the HLS segments.
#   run.sh DIR [RTMP_PORT [HTTP_PORT [PUBLISH_CHECK]]]     (defaults 1935 and 8935)
# Publish to rtmp://127.0.0.1:RTMP_PORT/live/<id>; play
# http://127.0.0.1:HTTP_PORT/hls/<id>.m3u8. With PUBLISH_CHECK (a file
# holding the http:// address of the account service's /live/publish, a
# secret in its path), a publish is taken only when the service answers
# 2xx, and the service hears when it ends; DIR, which then holds the secret
# in nginx.conf, is this user's alone. Started by root, nginx and the loop
# that cleans its HLS folder run as the system user maruvel-ingest, which
# owns DIR (the folders above it must let other users through).
# http://127.0.0.1:HTTP_PORT/stat lists the streams being published (XML).
# Stop it with SIGTERM or SIGINT.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: $0 DIR [RTMP_PORT [HTTP_PORT [PUBLISH_CHECK]]]" >&2; exit 2; }
dir=$(realpath -m "$1")
rtmp_port=${2:-1935}
http_port=${3:-8935}
publish_check_file=${4:-}
for p in "$rtmp_port" "$http_port"; do
    [[ "$p" =~ ^[0-9]+$ ]] || { echo "bad port: $p" >&2; exit 2; }
done

on_publish=""
if [[ -n "$publish_check_file" ]]; then
    publish_check=$(cat "$publish_check_file")
    [[ "$publish_check" =~ ^http://127\.0\.0\.1:[0-9]+/[A-Za-z0-9/]+$ ]] ||
        { echo "no http://127.0.0.1:PORT/PATH in $publish_check_file" >&2; exit 2; }
    on_publish="            on_publish $publish_check;"$'\n'"            on_publish_done $publish_check;"
fi

source "$(dirname "$0")/../server_user.sh"
umask 077
server_user maruvel-ingest
own_folder "$dir"
"${RUN_AS[@]}" mkdir -p "$dir/hls" "$dir/temp"
# The callback address holds the service's secret: it is put in by the
# shell itself, never on a command line that other users could read.
conf=$(sed -e "s|@DIR@|$dir|g" -e "s|@RTMP_PORT@|$rtmp_port|g" -e "s|@HTTP_PORT@|$http_port|g" \
    "$(dirname "$0")/nginx.conf.in")
printf '%s\n' "${conf/@ON_PUBLISH@/$on_publish}" | write_owned "$dir/nginx.conf"

# nginx-rtmp's own cleaning never runs without nginx's master (see
# nginx.conf.in), so this does it, once a second: the HLS folder keeps about
# one playlist's worth of files per live stream, <id>.m3u8 and <id>-<n>.ts.
# A stream is live while nginx has written one of its files in the last
# 10 s (a playlist lasts 8 s); of a live stream, the segments numbered
# below the first one its playlist lists go (one being written is not yet
# listed, but numbered above); of an ended one, all its files. Files of
# other names (a publish the service would have refused) go after a minute.
# Names are matched, never globbed or evaluated; a file gone meanwhile is
# no error.
hls_file='^(s[A-Za-z0-9]{1,32})(-([0-9]{1,18})\.ts|\.m3u8|\.m3u8\.bak)$'
clean_hls() {
    local -A live=() first=()
    local -a files=()
    local t f id n
    while IFS=' ' read -r -d '' t f; do
        t=$((EPOCHSECONDS - ${t%.*}))
        if [[ $f =~ $hls_file ]]; then
            files+=("$f")
            (( t > 10 )) || live[${BASH_REMATCH[1]}]=1
        elif (( t > 60 )); then
            rm -f -- "$dir/hls/$f"
        fi
    done < <(find "$dir/hls" -maxdepth 1 -type f -printf '%T@ %f\0')
    for f in "${files[@]}"; do
        [[ $f =~ $hls_file ]]
        id=${BASH_REMATCH[1]} n=${BASH_REMATCH[3]}
        if [[ -z ${live[$id]:-} ]]; then
            rm -f -- "$dir/hls/$f"
        elif [[ -n $n ]]; then
            [[ -v first[$id] ]] || first[$id]=$(awk -F'[-.]' -v id="$id" \
                'NF == 3 && $1 == id && $2 ~ /^[0-9]+$/ && $3 == "ts" { print $2; exit }' "$dir/hls/$id.m3u8" 2>/dev/null)
            if [[ -n ${first[$id]} ]] && (( 10#$n < 10#${first[$id]} )); then
                rm -f -- "$dir/hls/$f"
            fi
        fi
    done
}

# $$ is nginx's own process id after the exec: the loop ends with nginx,
# however nginx ends. It deletes in the ingest's folder as the ingest's
# user, so a link put there leads it nowhere else.
"${RUN_AS[@]}" bash -c "$(declare -p dir hls_file); $(declare -f clean_hls)"'
    while [[ -e /proc/$1 ]]; do clean_hls || true; sleep 1; done' clean "$$" &
# Its error log goes through the mask: a refused callback may name its
# address, secret and all.
exec "${RUN_AS[@]}" nginx -p "$dir" -c "$dir/nginx.conf" -e stderr 2> >(mask_keys_into "$dir/error.log")
