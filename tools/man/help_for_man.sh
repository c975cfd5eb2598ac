#!/bin/sh
# Runs a program with one option (--help or --version) for help2man, whose synopsis
# is one "Usage:" line per form, further forms as "or:" lines: the programs print
# "usage:" and wrap a long form onto indented lines that start with an option.
program=$(basename "$1")
"$1" "$2" | awk -v program="$program" '
    NR == 1 && /^usage:/ { sub(/^usage:/, "Usage:"); form = $0; inUsage = 1; next }
    inUsage && /^ +([[|-]|[a-z])/ {
        text = $0
        sub(/^ +/, "", text)
        if (index(text, program " ") == 1) { print form; form = "  or: " text; next }
        if (text ~ /^[[|-]/) { form = form " " text; next }
    }
    inUsage { print form; inUsage = 0 }
    { print }
    END { if (inUsage) print form }'
