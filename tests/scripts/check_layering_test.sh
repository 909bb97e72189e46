#!/usr/bin/env bash
# The layering check passes on the tree as it is, and on a scratch copy fails
# for each upward reference planted in it, naming the file, line and rule;
# references that are allowed (or only in comments) keep it passing.
# Usage: check_layering_test.sh SOURCE_DIR
set -euo pipefail
src=$1
check=$src/scripts/check-layering.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! out=$(bash "$check" "$src"); then
    fail "the tree breaks its own layering:"$'\n'"$out"
fi

tree=$scratch/tree
mkdir "$tree"
for d in app platform imaging trayicon nettest tools tests; do
    cp -r "$src/$d" "$tree/"
done
bash "$check" "$tree" >/dev/null || fail "a clean copy does not pass"

# file | text appended | what the report must say ("" = must pass). @LINE@
# stands for the last line of the file once the text is in.
cases=(
    "platform/msgbox/msgbox.cpp|#include \"app/Main.h\"|platform/msgbox/msgbox.cpp:@LINE@: platform must not include from app/"
    "platform/registry/registry.h|#  include <trayicon/NcTray.h>|platform/registry/registry.h:@LINE@: platform must not include from trayicon/"
    "platform/sim/air.cpp|#include \"nettest/QnzSocketDLL.h\"|platform/sim/air.cpp:@LINE@: platform must not include from nettest/"
    "imaging/CMakeLists.txt|target_link_libraries(qzimaging PRIVATE qzwlan_core)|imaging/CMakeLists.txt:@LINE@: imaging must not link qzwlan_core"
    "tools/qzreg.cpp|#include \"app/General.h\"|tools/qzreg.cpp:@LINE@: tools must not include from app/"
    "trayicon/NcTray.cpp|#include \"app/Main.h\"|trayicon/NcTray.cpp:@LINE@: trayicon must not include from app/"
    "tests/platform/CMakeLists.txt|qz_test(bad_test LABEL unit SOURCES bad.cpp
  LIBS qzclock qzimaging)|tests/platform/CMakeLists.txt:@LINE@: tests of platform must not link qzimaging"
    "tests/platform/CMakeLists.txt|target_link_libraries(winmsg_test PRIVATE qzwlan_app)|tests/platform/CMakeLists.txt:@LINE@: tests of platform must not link qzwlan_app"
    "tests/platform/winmsg_test.cpp|#include \"app/General.h\"|tests/platform/winmsg_test.cpp:@LINE@: tests of platform must not include from app/"
    "tests/trayicon/CMakeLists.txt|target_link_libraries(nctray_test PUBLIC qzwlan_forms)|tests/trayicon/CMakeLists.txt:@LINE@: tests of trayicon must not link qzwlan_forms"
    "tests/nettest/CMakeLists.txt|qz_test(bad_test LABEL unit SOURCES bad.cpp LIBS QnzSocketDLL qzwlan_app)|tests/nettest/CMakeLists.txt:@LINE@: tests of nettest must not link qzwlan_app"
    "app/core/Profile.cpp|#include \"app/forms/Main.h\"|app/core/Profile.cpp:@LINE@: app/core must not include from app/forms/ (app/forms/Main.h)"
    "app/core/Profile.h|#include <QWidget>|app/core/Profile.h:@LINE@: app/core must not include Qt Widgets (QWidget)"
    "app/core/AppState.cpp|#  include <QtWidgets/QDialog>|app/core/AppState.cpp:@LINE@: app/core must not include Qt Widgets (QtWidgets/QDialog)"
    "app/core/CMakeLists.txt|target_link_libraries(qzwlan_core PRIVATE Qt6::Widgets)|app/core/CMakeLists.txt:@LINE@: app/core must not link Qt6::Widgets"
    "tests/app/core/profile_test.cpp|#include <QApplication>|tests/app/core/profile_test.cpp:@LINE@: tests of app/core must not include Qt Widgets (QApplication)"
    "tests/app/core/CMakeLists.txt|qz_test(bad_test LABEL unit SOURCES bad.cpp LIBS qzwlan_forms)|tests/app/core/CMakeLists.txt:@LINE@: tests of app/core must not link qzwlan_forms"
    "app/core/Profile.cpp|#include <QString>|"
    "app/forms/Main.cpp|#include \"app/core/Profile.h\"|"
    "app/forms/Main.cpp|#include \"trayicon/NcTray.h\"|"
    "tests/imaging/CMakeLists.txt|qz_test(ok_test LABEL unit SOURCES ok.cpp LIBS qzimaging qzgraphics)|"
    "platform/msgbox/msgbox.cpp|// #include \"app/Main.h\" would break the layering|"
    "tests/platform/CMakeLists.txt|# winmsg_test once linked qzwlan_app|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r -d '' file text expect <<<"$c" || true
    expect=${expect%$'\n'}
    cp "$tree/$file" "$scratch/saved"
    printf '%s\n' "$text" >>"$tree/$file"
    expect=${expect//@LINE@/$(wc -l <"$tree/$file")}
    status=0
    out=$(bash "$check" "$tree") || status=$?
    if [[ -z "$expect" ]]; then
        [[ $status -eq 0 ]] || fail "$file: '$text' is allowed, but the check says: $out"
    elif [[ $status -ne 1 ]]; then
        fail "$file: '$text' passed (exit $status)"
    elif [[ "$out" != *"$expect"* ]]; then
        fail "$file: '$text' reported as '$out', expected '$expect'"
    fi
    cp "$scratch/saved" "$tree/$file"
done
[[ $failures -eq 0 ]] && echo "all ${#cases[@]} cases as expected"
exit $((failures > 0))
