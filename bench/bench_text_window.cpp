// The second baseline of bench_startup: the bare window with one label and one edit field, the
// least any window with text costs. Its first text makes Qt load the font database and a font,
// which the bare window never does; the program's start window cannot do without them either.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("text window"));
    window.resize(242, 170);
    auto *label = new QLabel(QStringLiteral("Тестер:"), &window);
    label->move(8, 72);
    auto *field = new QLineEdit(&window);
    field->setGeometry(72, 72, 161, 21);
    window.show();
    return QApplication::exec();
}
