// The one Qt application object of a test process, made on first use and
// kept to the end (Qt allows one per process).
#pragma once

#include <QCoreApplication>

namespace qz::test {

template <class App = QCoreApplication>
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "qzwlan-test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new App(argc, argv);
}

}  // namespace qz::test
