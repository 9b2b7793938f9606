# Sourced by the build and CI scripts: the shell helpers they share.
#
# quor_require_packages PACKAGE...: makes sure the Debian packages a script needs are installed.
#   As root the missing ones are installed with apt-get; otherwise the script says which
#   apt-get line to run and stops.
# quor_section TITLE...: a heading in a script's output, with the seconds the script has run.
# quor_parse_update USAGE "$@": for the scripts whose only option is --update; sets update to
#   true or false, or prints the usage line and exits 2.
# quor_on_exit COMMAND: runs COMMAND when the script exits, also on an error or an interrupt;
#   the commands of several calls run in reverse order. Scripts use this rather than their own
#   EXIT trap, which would replace the others.

# quor_require_packages PACKAGE...
quor_require_packages() {
    if ! command -v dpkg-query >/dev/null; then
        echo "error: these scripts expect Debian 12 or 13 (dpkg-query is missing)" >&2
        exit 1
    fi
    local missing=() package
    for package in "$@"; do
        if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]]; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    if ((EUID != 0)); then
        echo "error: missing Debian packages; as root, run:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}

quor_section() {
    printf '\n======== %s (%d s) ========\n' "$*" "$SECONDS"
}

quor_parse_update() {
    local usage="$1"
    shift
    update=false
    case "$*" in
        "") ;;
        --update) update=true ;;
        *)
            echo "usage: $usage [--update]" >&2
            exit 2
            ;;
    esac
}

quor_exit_commands=()
quor_run_exit_commands() {
    local index
    for ((index = ${#quor_exit_commands[@]} - 1; index >= 0; --index)); do
        eval "${quor_exit_commands[index]}" || true
    done
    quor_exit_commands=()
}
quor_on_exit() {
    quor_exit_commands+=("$1")
    trap quor_run_exit_commands EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
