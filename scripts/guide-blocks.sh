# SPDX-License-Identifier: MIT
# Sourced by the scripts that run the guide's examples as written.
# guide_fenced_block <file> <text> [language]: the lines of the first fenced
# block (```language, or any fence when no language is given) after the
# first line of <file> that holds <text>; nothing when there is none.
guide_fenced_block() {
  awk -v marker="$2" -v lang="${3-}" '
    !found && index($0, marker) { found = 1; next }
    found && !inside && /^```/ && (lang == "" || $0 == "```" lang) { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$1"
}
