#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "app/convert_dlg.h"
#include "app/message_box.h"
#include "convert/messages.h"
#include "convert/version.h"

namespace {

// The options Qt's own start takes (QGuiApplication, QApplication and the X11 platform),
// those followed by a value, and those that carry it after '='. They pass the check below,
// made before Qt starts, so that a mistake needs no display to be told.
constexpr const char* kQtValueOptions[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry",
    "-qwindowtitle", "-title", "-qwindowicon", "-icon", "-session", "-name", "-display", "-style",
    "-stylesheet", "-visual",
};
constexpr const char* kQtFlagOptions[] = {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount", "-testability"};
constexpr const char* kQtJoinedOptions[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// Qt takes its options with one dash or two.
std::string QtSpelling(const char* argument)
{
    std::string option(argument);
    if (option.starts_with("--"))
        option.erase(0, 1);
    return option;
}

// The first argument that is neither a file nor one of Qt's options (with its value); null
// when there is none. "-" alone is a file name.
const char* FindUnknownOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0)
            continue;
        const std::string option = QtSpelling(argv[i]);
        const auto is = [&option](const char* known) { return option == known; };
        if (std::any_of(std::begin(kQtValueOptions), std::end(kQtValueOptions), is)) {
            ++i;
            continue;
        }
        if (std::any_of(std::begin(kQtFlagOptions), std::end(kQtFlagOptions), is))
            continue;
        const auto joined = [&option](const char* prefix) { return option.starts_with(prefix); };
        if (std::any_of(std::begin(kQtJoinedOptions), std::end(kQtJoinedOptions), joined))
            continue;
        return argv[i];
    }
    return nullptr;
}

int TellUnknownOption(const char* option)
{
    std::fprintf(stderr, "quillmark: unknown option '%s'\n", option);
    std::fputs(kDialogUsageText, stderr);
    return 2;
}

}  // namespace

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
    if (const char* unknown = FindUnknownOption(argc, argv))
        return TellUnknownOption(unknown);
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
