// The peer of the window-start benchmark: the least a Qt Widgets program does to show a window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel hello(QStringLiteral("Hello"));
    hello.show();
    return QApplication::exec();
}
