#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "app/convert_dlg.h"
#include "app/message_box.h"
#include "convert/messages.h"
#include "convert/version.h"

int main(int argc, char** argv)
{
    // Answered before Qt starts, so it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillmark %s\n", kQuillmarkVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kDialogUsageText, stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QString::fromLatin1(kQuillmarkVersion));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    // "quillmark PATH" (the desktop's Open With) starts with PATH chosen as if dropped; Qt
    // has taken its own options out of the list already.
    QString startFile;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-')) || arguments[i] == QLatin1String("-")) {
            // A file manager may hand over a file:// URL; anything else is a path.
            const QUrl url(arguments[i]);
            startFile = url.isLocalFile() ? url.toLocalFile() : QFileInfo(arguments[i]).absoluteFilePath();
            break;
        }
    }
    InstallEngineMessageHook();
    {
        // The dialog saves its options when it goes, at the end of this block; the program
        // ends when it closes.
        CConvertDlg dialog;
        dialog.SetStartFile(startFile);
        dialog.show();
        (void)dialog.exec();
    }
    return 0;
}
