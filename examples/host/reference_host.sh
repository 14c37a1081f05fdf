#!/bin/sh
# A reference native host for desktop runs: `bootshell run --host "sh reference_host.sh"`.
# It reads the shell's calls as JSON lines on its standard input and answers on its
# standard output, one message a line, as the host contract has it:
#   GetVelmMsg 1001 (log-in)        -> onMsgReceive "1001|{...}" (onLoginResult)
#   GetVelmMsg 1002 (log-out)       -> onMsgReceive "1002|{}"    (onLogout)
#   GetVelmMsg 1006 (system info)   -> onMsgReceive "3001|{...}" (osMsg)
#   GetUUID                         -> GetUUID "desktop-0000-0001"
# Every other call is taken and left unanswered, which the contract allows.
#
#   --path URL   sends the content server's base address to the loader at start
#                (the path message), in place of bootshell run --cdn.
# What it was asked goes to standard error, without the payloads.
set -u

path=""
while [ $# -gt 0 ]; do
    case $1 in
        --path)
            [ $# -ge 2 ] || { echo "reference host: --path needs a URL" >&2; exit 2; }
            path=$2
            shift 2
            ;;
        *)
            echo "usage: reference_host.sh [--path URL]" >&2
            exit 2
            ;;
    esac
done

send() { printf '%s\n' "$1"; }
answer() { send "{\"object\":\"AndroidMsgReceive\",\"method\":\"$1\",\"data\":\"$2\"}"; }

if [ -n "$path" ]; then
    # The address goes into a JSON text inside a JSON text: refuse what would need escaping.
    case $path in
        *'"'* | *'\'* | *' '*)
            echo "reference host: the path may hold no quote, backslash or blank" >&2
            exit 2
            ;;
    esac
    send "{\"object\":\"LoadDll\",\"method\":\"GetMessage\",\"data\":\"{\\\"path\\\":\\\"$path\\\",\\\"channel\\\":\\\"reference-host\\\"}\"}"
fi

while IFS= read -r line; do
    # The shell writes "call" first and "code" next, so anchored patterns never look
    # inside the payload.
    call=$(printf '%s\n' "$line" | sed -n 's/^{"call":"\([A-Za-z]*\)".*/\1/p')
    code=$(printf '%s\n' "$line" | sed -n 's/^{"call":"[A-Za-z]*","code":\(-\{0,1\}[0-9]*\),.*/\1/p')
    echo "reference host: $call ${code:-}" >&2
    case "$call:${code:-}" in
        GetVelmMsg:1001) answer onMsgReceive '1001|{\"code\":0,\"uid\":\"desktop-player\",\"token\":\"tk-desktop-5e1f\"}' ;;
        GetVelmMsg:1002) answer onMsgReceive '1002|{}' ;;
        GetVelmMsg:1006) answer onMsgReceive '3001|{\"os\":\"desktop\"}' ;;
        GetUUID:*) answer GetUUID 'desktop-0000-0001' ;;
        *) ;;
    esac
done
