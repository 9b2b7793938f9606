# Sourced by the build scripts: makes sure the Debian packages a script needs are installed.
# As root the missing ones are installed with apt-get; otherwise the script says which
# apt-get line to run and stops.

# quor_require_packages PACKAGE...
quor_require_packages() {
    if ! command -v dpkg-query >/dev/null; then
        echo "error: these scripts expect Debian 12 (dpkg-query is missing)" >&2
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
