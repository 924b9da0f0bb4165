#include <cstdio>
#include <cstring>

#include <QApplication>

#include "app/convert_app.h"
#include "convert/version.h"

int main(int argc, char** argv)
{
    // Answered before Qt starts, so it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillmark %s\n", kQuillmarkVersion);
            return 0;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QString::fromLatin1(kQuillmarkVersion));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    (void)GetConvertApp().InitInstance();
    return 0;
}
