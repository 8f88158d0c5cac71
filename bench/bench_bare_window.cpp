// The baseline of bench_startup: the least a Qt Widgets program does to show a window of the
// start window's size. It is linked with the program's own libraries, so that the same shared
// libraries load and only the program's own start-up work makes the difference.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(242, 170);
    window.show();
    return QApplication::exec();
}
