#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Kvetchpad v1.0"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kvetchpad v1.0"));
    window.resize(242, 170);
    window.show();
    return app.exec() == 0 ? 0 : 0;
}
