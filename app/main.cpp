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
    // Qt has taken its own options (-platform, -style...) out of the list; any other option
    // is a mistake, told before a window opens.
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1Char('-')) && arguments[i] != QLatin1String("-")) {
            std::fprintf(stderr, "quillmark: unknown option '%s'\n", arguments[i].toLocal8Bit().constData());
            std::fputs(kDialogUsageText, stderr);
            return 2;
        }
    }
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QString::fromLatin1(kQuillmarkVersion));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    // "quillmark FILE..." (the desktop's Open With, on one file or a selection) starts with
    // them chosen as if dropped.
    QStringList startFiles;
    for (int i = 1; i < arguments.size(); ++i) {
        // A file manager may hand over a file:// URL; anything else is a path.
        const QUrl url(arguments[i]);
        startFiles.append(url.isLocalFile() ? url.toLocalFile() : QFileInfo(arguments[i]).absoluteFilePath());
    }
    InstallEngineMessageHook();
    {
        // The dialog saves its options when it goes, at the end of this block; the program
        // ends when it closes.
        CConvertDlg dialog;
        dialog.SetStartFiles(startFiles);
        dialog.show();
        (void)dialog.exec();
    }
    return 0;
}
