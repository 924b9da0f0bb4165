#include <QApplication>

#include "app/convert_app.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QStringLiteral("1.01"));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    (void)GetConvertApp().InitInstance();
    return 0;
}
