#!/usr/bin/env bash
# Fails (exit 1, one "file:line: rule" a fault) when a layer reaches up:
#  - platform/ includes from app/, imaging/, trayicon/ or nettest/, or links
#    an app (qzwlan_*), image, tray or network test library;
#  - imaging/, trayicon/, nettest/ or tools/ includes from app/ or links an
#    app library;
#  - app/core/ (the core library, no widgets) includes from app/forms/ or a
#    Qt Widgets header, or links the forms library or Qt6::Widgets;
#  - the tests of a layer do what the layer itself may not.
# Usage: scripts/check-layering.sh [ROOT]   (default: this tree)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
[[ -d "$root" ]] || {
    echo "check-layering: no such folder: $root" >&2
    exit 2
}
cd "$root"

upper_libs='qzwlan_.*|qzimaging|qztrayicon|QnzSocketDLL'
app_libs='qzwlan_.*'

# Prints "file:line: who must not include from dir/ (path)" for every include
# of a banned top folder in the C and C++ sources under `top`.
check_includes() {
    local top=$1 who=$2 banned=$3
    [[ -d "$top" ]] || return 0
    grep -rnE --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' \
        --include='*.hpp' --include='*.in' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($banned)/" "$top" |
        sed -E "s#^([^:]+:[0-9]+):[^<\"]*[<\"](($banned)/[^>\"]*)[>\"].*#\1: $who must not include from \3/ (\2)#" ||
        true
}

# Prints "file:line: who must not link lib" for every banned library named in
# a qz_test LIBS list or a target_link_libraries call of the CMake files under
# `top`.
check_links() {
    local top=$1 who=$2 banned=$3
    [[ -d "$top" ]] || return 0
    find "$top" \( -name CMakeLists.txt -o -name '*.cmake' \) -print | sort |
        while read -r file; do
            awk -v file="$file" -v who="$who" -v banned="^($banned)\$" '
            {
                # Comments run from "#" to the end of the line, outside quotes.
                line = $0; quoted = 0
                for (i = 1; i <= length(line); i++) {
                    c = substr(line, i, 1)
                    if (c == "\"") quoted = !quoted
                    else if (c == "#" && !quoted) { line = substr(line, 1, i - 1); break }
                }
                gsub(/\(/, " ( ", line); gsub(/\)/, " ) ", line); gsub(/"/, " ", line)
                n = split(line, words, /[ \t]+/)
                for (w = 1; w <= n; w++) {
                    word = words[w]
                    if (word == "") continue
                    if (depth == 0) {
                        if (word == "(" && (last == "qz_test" || last == "target_link_libraries")) {
                            call = last; depth = 1; args = 0; taking = 0
                        }
                        last = tolower(word)
                        continue
                    }
                    if (word == "(") { depth++; continue }
                    if (word == ")") { if (--depth == 0) last = ""; continue }
                    args++
                    if (call == "qz_test") {
                        if (word == "LIBS" || word == "SOURCES" || word == "LABEL") {
                            taking = word == "LIBS"; continue
                        }
                        if (!taking) continue
                    } else if (args == 1 || word ~ /^(PUBLIC|PRIVATE|INTERFACE|LINK_PUBLIC|LINK_PRIVATE|debug|optimized|general)$/) {
                        continue
                    }
                    if (word ~ banned)
                        printf "%s:%d: %s must not link %s, a library of a higher layer\n", file, NR, who, word
                }
            }' "$file"
        done
}

# The Qt Widgets headers by name (<QDialog> as well as <QtWidgets/QDialog>),
# read from the installed Qt; without it only the module prefix is known.
widget_headers='QtWidgets'
for dir in "${QT_WIDGETS_HEADERS:-}" /usr/include/x86_64-linux-gnu/qt6/QtWidgets \
    /usr/include/qt6/QtWidgets /usr/lib/qt6/include/QtWidgets; do
    if [[ -n "$dir" && -d "$dir" ]]; then
        widget_headers+="|$(find "$dir" -maxdepth 1 -type f -name 'Q*' ! -name '*.h' -printf '%f\n' |
            sort | paste -sd '|')"
        break
    fi
done

# Prints "file:line: who must not include Qt Widgets (header)" for every
# include of a Qt Widgets header in the C and C++ sources under `top`.
check_widgets() {
    local top=$1 who=$2
    [[ -d "$top" ]] || return 0
    grep -rnE --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' \
        --include='*.hpp' --include='*.in' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($widget_headers)([/>]|\.h>)" "$top" |
        sed -E "s|^([^:]+:[0-9]+):[^<]*<([^>]*)>.*|\1: $who must not include Qt Widgets (\2)|" ||
        true
}

faults=$(
    for layer in platform imaging trayicon nettest tools; do
        if [[ $layer == platform ]]; then
            includes='app|imaging|trayicon|nettest' libs=$upper_libs
        else
            includes='app' libs=$app_libs
        fi
        check_includes "$layer" "$layer" "$includes"
        check_includes "tests/$layer" "tests of $layer" "$includes"
        check_links "$layer" "$layer" "$libs"
        check_links "tests/$layer" "tests of $layer" "$libs"
    done
    check_includes app/core "app/core" 'app/forms'
    check_includes tests/app/core "tests of app/core" 'app/forms'
    check_widgets app/core "app/core"
    check_widgets tests/app/core "tests of app/core"
    check_links app/core "app/core" 'qzwlan_forms|Qt6::Widgets'
    check_links tests/app/core "tests of app/core" 'qzwlan_forms|Qt6::Widgets'
)
if [[ -n "$faults" ]]; then
    echo "$faults"
    echo "check-layering: $(wc -l <<<"$faults") upward reference(s)" >&2
    exit 1
fi
