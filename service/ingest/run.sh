#!/bin/bash
# Runs the local ingest (nginx with the RTMP module) in the foreground, with
# all its files under DIR: config, logs, pid and the HLS segments.
#   run.sh DIR [RTMP_PORT [HTTP_PORT [PUBLISH_CHECK]]]     (defaults 1935 and 8935)
# Publish to rtmp://127.0.0.1:RTMP_PORT/live/<id>; play
# http://127.0.0.1:HTTP_PORT/hls/<id>.m3u8. With PUBLISH_CHECK (an http://
# address of the account service, its /live/publish), a publish is taken
# only when the service answers 2xx, and the service hears when it ends.
# Stop it with SIGTERM or SIGINT.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: $0 DIR [RTMP_PORT [HTTP_PORT]]" >&2; exit 2; }
dir=$(realpath -m "$1")
rtmp_port=${2:-1935}
http_port=${3:-8935}
publish_check=${4:-}
for p in "$rtmp_port" "$http_port"; do
    [[ "$p" =~ ^[0-9]+$ ]] || { echo "bad port: $p" >&2; exit 2; }
done

on_publish=""
if [[ -n "$publish_check" ]]; then
    [[ "$publish_check" =~ ^http://127\.0\.0\.1:[0-9]+/[A-Za-z/]+$ ]] || { echo "bad publish check: $publish_check" >&2; exit 2; }
    on_publish="            on_publish $publish_check;\n            on_publish_done $publish_check;"
fi

mkdir -p "$dir/hls" "$dir/temp"
sed -e "s|@DIR@|$dir|g" -e "s|@RTMP_PORT@|$rtmp_port|g" -e "s|@HTTP_PORT@|$http_port|g" \
    -e "s|^@ON_PUBLISH@\$|$on_publish|" "$(dirname "$0")/nginx.conf.in" >"$dir/nginx.conf"
exec nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log"
