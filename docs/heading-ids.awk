# Doxygen's input filter for the README: gives each heading below the title the id that
# repository hosts derive from its text (lower case, spaces as hyphens, other punctuation
# dropped: "## Two commands" gets {#two-commands}), and writes a link to one of its own
# sections, "[...](#two-commands)", as Doxygen's "[...](@ref two-commands)", so that the links
# lead to the same place in the API reference as on the host. Lines inside code blocks stay as
# they are, and the filter adds no lines, so Doxygen's line numbers still match the file.
/^```/ { code = !code }
code { print; next }
/^##+ / && !/\{#[^}]*\}[[:space:]]*$/ {
    id = tolower($0)
    sub(/^#+ +/, "", id)
    gsub(/[^a-z0-9 _-]/, "", id)
    gsub(/ /, "-", id)
    $0 = $0 " {#" id "}"
}
{
    line = $0
    out = ""
    while (match(line, /\]\(#[a-z0-9_-]+\)/)) {
        out = out substr(line, 1, RSTART - 1) "](@ref " substr(line, RSTART + 3, RLENGTH - 4) ")"
        line = substr(line, RSTART + RLENGTH)
    }
    print out line
}
