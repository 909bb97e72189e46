// Program entry.
#include <QApplication>

#include "app/forms/Startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return ProgramEntry();
}
