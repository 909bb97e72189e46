// The reference for the idle benchmark: a bare Qt Widgets window of the main
// window's size, shown, doing nothing.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window");
    window.setFixedSize(480, 585);
    window.show();
    return QApplication::exec();
}
