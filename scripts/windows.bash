# Sourced by the scripts that build or run the library for 64-bit Windows (.ci/windows,
# .ci/package, scripts/windows-sqlite3): what Debian does not ship for Windows, built from
# Debian's own sources, and wine to run programs.
#
# quor_windows_sqlite3: builds SQLite for Windows with mingw-w64 into a work directory outside
#   the checkout (QUORSQL_WINDOWS_WORK, by default ~/.cache/quorsql-windows), one directory per
#   version of SQLite and of the compiler, reused by later runs. Sets quor_windows_sqlite
#   (include/, lib/libsqlite3.a, and bin/sqlite3.dll as the product ships it).
# quor_windows_dependencies: the same, and GoogleTest beside it; also sets quor_windows_gtest (a
#   CMake package prefix).
# quor_windows_wine: exports what wine needs to run the project's programs (WINEPREFIX in the
#   work directory, WINEPATH with the compiler's run-time DLLs and sqlite3.dll) and starts its
#   server, which is stopped again when the script exits.
# All expect `set -euo pipefail` and the checkout in $root, and stop the script on failure. Each
# makes sure of the Debian packages it needs, so that building sqlite3.dll needs no wine.

source "$root/scripts/shell-helpers.bash"
# tcl: SQLite's build generates the sqlite3.c amalgamation with tclsh. dpkg-dev: dpkg-source.
# libsqlite3-dev: the plain windows preset compiles against its sqlite3.h, and its version is
# the SQLite built for Windows here.
quor_require_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libsqlite3-dev tcl \
    gcc make dpkg-dev xz-utils

quor_windows_work="${QUORSQL_WINDOWS_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/quorsql-windows}"
mkdir -p "$quor_windows_work"
quor_windows_work="$(cd "$quor_windows_work" && pwd -P)"
if [[ "$quor_windows_work/" == "$(cd "$root" && pwd -P)/"* ]]; then
    echo "error: the work directory $quor_windows_work must lie outside the checkout $root" >&2
    exit 1
fi
# One script at a time per work directory; another one waits here.
exec {quor_windows_lock}>"$quor_windows_work/lock"
flock "$quor_windows_lock"

quor_windows_background=()
quor_windows_wine_started=0
quor_windows_cleanup() {
    local pid
    for pid in "${quor_windows_background[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if ((quor_windows_wine_started)); then
        wineserver -k >/dev/null 2>&1 || true
    fi
}
quor_on_exit quor_windows_cleanup

# quor_windows_logged LOG COMMAND...: runs COMMAND with its output in LOG, shown if it fails.
quor_windows_logged() {
    local log="$1"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "error: '$*' failed; its whole output is in $log" >&2
        exit 1
    fi
}

# quor_windows_version PACKAGE: the installed version, made fit for a directory name.
quor_windows_version() {
    dpkg-query -W -f='${Version}' "$1" | tr ':' '_'
}

# Part of every cached directory's name, with the versions: raise it when the way a dependency
# is built here changes, so that no cache of the old build is taken for the new one.
quor_windows_recipe=1
quor_windows_compiler="mingw$(quor_windows_version g++-mingw-w64-x86-64-posix)-$quor_windows_recipe"
quor_windows_sqlite_version="$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)"
quor_windows_sqlite="$quor_windows_work/sqlite3-${quor_windows_sqlite_version//:/_}-$quor_windows_compiler"

# apt-get with a configuration of its own: deb-src twins of the system's deb entries, with
# their own package lists and cache in the work directory. The system's apt setup is only read.
quor_windows_apt() {
    local apt="$quor_windows_work/apt"
    local options=(-o "Dir::Etc::SourceParts=$apt/sources.list.d" -o "Dir::Etc::SourceList=/dev/null"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    # As root apt downloads as user _apt, who may not write to the work directory.
    if ((EUID == 0)); then
        options+=(-o "APT::Sandbox::User=root")
    fi
    apt-get "${options[@]}" "$@"
}

quor_windows_apt_sources() {
    local apt="$quor_windows_work/apt" list parts file
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    for file in "$list" "$parts"*.list; do
        if [[ -f "$file" ]]; then
            sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$file"
        fi
    done >"$apt/sources.list.d/system.list"
    # deb822 stanzas: those with the type deb, as type deb-src only.
    for file in "$parts"*.sources; do
        if [[ -f "$file" ]]; then
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types:([ \t]+[^ \t\n]+)*[ \t]+deb([ \t]|\n|$)/ {
                     sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
        fi
    done >"$apt/sources.list.d/system.sources"
}

# SQLite as Debian builds it: the source package with Debian's patches, the amalgamation made
# by SQLite's own build on this machine, compiled by mingw-w64 with the SQLITE_* options of
# Debian's rules into a static library, and into sqlite3.dll for programs linked as the product
# links them.
quor_windows_build_sqlite() {
    local scratch="$quor_windows_work/scratch/sqlite3" prefix="$quor_windows_sqlite"
    local version="$quor_windows_sqlite_version"
    rm -rf "$scratch" "$prefix"
    mkdir -p "$scratch/download" "$scratch/native"
    quor_windows_apt_sources
    quor_windows_logged "$scratch/apt-update.log" quor_windows_apt update
    if ! (cd "$scratch/download" &&
        quor_windows_apt source --download-only "sqlite3=$version" >../apt-source.log 2>&1); then
        cat "$scratch/apt-source.log" >&2
        echo "error: Debian's archive has no source of sqlite3 $version, the installed" \
            "libsqlite3-dev; upgrade it (apt-get install --only-upgrade libsqlite3-dev)" >&2
        exit 1
    fi
    quor_windows_logged "$scratch/dpkg-source.log" \
        dpkg-source -x "$scratch/download/sqlite3_${version#*:}.dsc" "$scratch/source"
    (cd "$scratch/native" &&
        quor_windows_logged configure.log "$scratch/source/configure" --disable-tcl &&
        quor_windows_logged make.log make -j"$(nproc)" sqlite3.c)
    local options
    mapfile -t options < <(sed -n '/^export CFLAGS +=/,/[^\\]$/p' "$scratch/source/debian/rules" |
        grep -o -- '-DSQLITE_[A-Za-z0-9_]*\(=[^[:space:]\\]*\)\?')
    echo "SQLite options: ${options[*]}"
    mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
    x86_64-w64-mingw32-gcc-posix -O1 "${options[@]}" -c "$scratch/native/sqlite3.c" \
        -o "$scratch/sqlite3.o"
    x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$scratch/sqlite3.o"
    x86_64-w64-mingw32-gcc-posix -shared -static-libgcc "$scratch/sqlite3.o" \
        -o "$prefix/bin/sqlite3.dll"
    cp "$scratch/native/sqlite3.h" "$scratch/native/sqlite3ext.h" "$prefix/include/"
    rm -rf "$scratch" "$quor_windows_work/apt"
}

# GoogleTest and GMock from Debian's sources, with Win32 threads as a Windows build of
# GoogleTest uses rather than winpthreads.
quor_windows_build_googletest() {
    local scratch="$quor_windows_work/scratch/googletest" prefix="$quor_windows_gtest"
    rm -rf "$scratch" "$prefix"
    mkdir -p "$scratch"
    quor_windows_logged "$scratch.configure.log" cmake -S /usr/src/googletest -B "$scratch" \
        -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" -D CMAKE_BUILD_TYPE=Release \
        -D gtest_disable_pthreads=ON -D CMAKE_INSTALL_PREFIX="$prefix"
    quor_windows_logged "$scratch.build.log" cmake --build "$scratch"
    quor_windows_logged "$scratch.install.log" cmake --install "$scratch"
    rm -rf "$scratch" "$scratch".*.log
}

quor_windows_sqlite3() {
    # Counts as built once its stamp is there, which is written last.
    if [[ -f "$quor_windows_sqlite/.complete" ]]; then
        echo "Cached for Windows: $quor_windows_sqlite"
    else
        echo "Building for Windows: $quor_windows_sqlite"
        quor_windows_build_sqlite
        touch "$quor_windows_sqlite/.complete"
    fi
}

quor_windows_dependencies() {
    quor_require_packages cmake ninja-build googletest
    quor_windows_gtest="$quor_windows_work/googletest-$(quor_windows_version googletest)-$quor_windows_compiler"
    # GoogleTest builds in the background while SQLite's single large file compiles.
    if [[ -f "$quor_windows_gtest/.complete" ]]; then
        echo "Cached for Windows: $quor_windows_gtest"
    else
        echo "Building for Windows: $quor_windows_gtest"
        (quor_windows_build_googletest && touch "$quor_windows_gtest/.complete") &
        quor_windows_background+=($!)
    fi
    quor_windows_sqlite3
    local pid
    for pid in "${quor_windows_background[@]}"; do
        wait "$pid"
    done
    quor_windows_background=()
}

# Wine in a prefix of its own, outside the checkout, with a persistent server started before
# the first Windows program: left to the programs, each of them would start wine's server and
# services, which hold CTest's output pipe open for seconds after a test (or for good). Under
# the C locale wine cannot create files with non-ASCII names.
quor_windows_wine() {
    quor_require_packages wine wine64
    export WINEPREFIX="$quor_windows_work/wineprefix" WINEDEBUG=-all LC_ALL=C.UTF-8
    # The mingw-w64 run-time DLLs (C++ library, libgcc, winpthreads) are loaded from where
    # Debian installs them, sqlite3.dll from the SQLite built here.
    local dirs=("$quor_windows_sqlite/bin") dll
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        dll="$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")")"
        dirs+=("$(dirname "$dll")")
    done
    WINEPATH="$(printf 'Z:%s\n' "${dirs[@]}" | sort -u | paste -sd ';')"
    export WINEPATH
    mkdir -p "$WINEPREFIX"
    local status=0
    quor_windows_wine_started=1
    # Wine's server and the services wineboot starts outlive the script when it is killed
    # outright; without the lock's descriptor, so that they do not keep the lock held for good.
    wineserver -p {quor_windows_lock}>&- || status=$?
    # Status 2: a server holds the prefix already, which serves as well.
    if ((status != 0 && status != 2)); then
        echo "error: wineserver could not start for $WINEPREFIX ($status)" >&2
        exit 1
    fi
    quor_windows_logged "$quor_windows_work/wineboot.log" wineboot -i {quor_windows_lock}>&-
}
