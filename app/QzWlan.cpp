// Program entry.
#include <QApplication>

#include "app/Main.h"

// Built first: Qt requires one QApplication before any widget is created.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return ProgramEntry();
}
