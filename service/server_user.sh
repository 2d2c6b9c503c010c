# shellcheck shell=bash
# What the servers' run.sh scripts (nginx/, ingest/, janus/) share: started
# by root, each server parses what the network sends, so it runs as a system
# user of its own that can write nothing but its own folder; and no log line
# keeps a key, a token or a secret (64 hexadecimal digits). Sourced, not run.

# server_user NAME: RUN_AS becomes the command prefix that runs a program as
# the system user NAME, made on the first start; empty when not root (a
# developer's own run stays as it is).
server_user() {
    RUN_AS=()
    SERVER_USER=""
    [[ $EUID -eq 0 ]] || return 0
    SERVER_USER=$1
    # Another copy may be making the user at the same time.
    id -u "$1" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1" ||
        id -u "$1" >/dev/null
    RUN_AS=(setpriv --reuid="$1" --regid="$1" --init-groups --no-new-privs --)
}

# own_folder DIR: makes DIR the server user's alone (0700, with what an
# earlier run left in it; -h: a link is changed, never followed), and checks
# that the user can reach it.
own_folder() {
    mkdir -p -m 700 "$1"
    chmod 700 "$1"
    [[ -n "$SERVER_USER" ]] || return 0
    chown -R -h "$SERVER_USER:$SERVER_USER" "$1"
    "${RUN_AS[@]}" test -x "$1" || {
        echo "$0: user $SERVER_USER cannot reach $1: a folder above it is closed to other users (chmod o+x it)" >&2
        exit 1
    }
}

# write_owned FILE: standard input becomes FILE, the server user's, mode
# 0600. The file is written new and renamed over the old one: run as root,
# this never writes through a link that the user owning the folder put there.
write_owned() {
    local tmp
    tmp=$(mktemp "$(dirname "$1")/.new.XXXXXX")
    cat >"$tmp"
    [[ -z "$SERVER_USER" ]] || chown "$SERVER_USER:$SERVER_USER" "$tmp"
    mv -fT "$tmp" "$1"
}

# mask_keys: standard input to standard output line by line, every run of
# 64 hexadecimal digits written as <key>.
mask_keys() {
    "${RUN_AS[@]}" sed -u -E 's/[0-9A-Fa-f]{64}/<key>/g'
}

# mask_keys_into FILE: appends standard input, masked, to FILE, which the
# server user opens (in its own folder).
mask_keys_into() (
    umask 077
    mask_keys | "${RUN_AS[@]}" tee -a "$1" >/dev/null
)
