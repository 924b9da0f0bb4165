#include "app/file_selection.h"

#include "app/file_types.h"
#include "convert/output_name.h"
#include "convert/picture_format.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace {

// Qt's widget dialog checks that an opened file exists and asks before a save replaces one,
// but lets a save name a file in a folder that does not exist; this adds that refusal.
class CFileNameDialog : public QFileDialog {
public:
    explicit CFileNameDialog(QWidget* parent) : QFileDialog(parent) {}

    void accept() override
    {
        const QFileInfo chosen(selectedFiles().value(0));
        if (!chosen.filePath().isEmpty() && !chosen.isDir() && !chosen.absoluteDir().exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("%1\nThe folder does not exist.\nCheck the path and try again.")
                                     .arg(QDir::toNativeSeparators(chosen.filePath())));
            return;
        }
        QFileDialog::accept();
    }
};

// The 0-based filter position that the dialog opens with. The save dialog's is the type's;
// a type it does not offer gets a position outside its list: the first filter shows, and no
// suffix is proposed.
int InitialFilterIndex(QFileDialog::AcceptMode mode, const int* type, int openFilterIndex)
{
    if (mode == QFileDialog::AcceptOpen)
        return openFilterIndex;
    const int position = TypeToNameFilter(type ? *type : kFileTypeBmp, mode);
    return position == -1 ? static_cast<int>(BuildNameFilters(mode).size()) : position;
}

void Configure(QFileDialog& dialog, const QString& title, QFileDialog::AcceptMode mode,
               QFileDialog::FileMode fileMode, int filterIndex, const QString& path)
{
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    dialog.setWindowTitle(title);

    const QStringList filters = BuildNameFilters(mode);
    dialog.setNameFilters(filters);
    // An index outside the list still decides the default suffix below, but the dialog
    // can only show one of its filters: the first.
    const bool inList = filterIndex >= 0 && filterIndex < filters.size();
    dialog.selectNameFilter(filters.value(inList ? filterIndex : 0));
    dialog.setDefaultSuffix(QString::fromStdString(DefaultExtensionOf(NameFilterToType(filterIndex, mode))));

    // A path whose folder has gone would leave the dialog in a folder the name does not belong
    // to; offering the bare name there is the honest fallback.
    const QFileInfo initial(QDir::fromNativeSeparators(path));
    if (!path.isEmpty())
        dialog.selectFile(initial.absoluteDir().exists() ? initial.filePath() : initial.fileName());
}

// 0-based position of the filter the dialog reports as selected; -1 when none. Depending on
// the Qt release, a dialog that hides the patterns reports the filter with or without them.
int SelectedFilterPosition(const QStringList& filters, const QString& selected)
{
    for (int i = 0; i < filters.size(); ++i) {
        if (filters[i] == selected || filters[i].startsWith(selected + QStringLiteral(" (")))
            return i;
    }
    return -1;
}

}  // namespace

int PromptFileName(QString& path, const QString& title, QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode,
                   int* type, int& openFilterIndex, QWidget* parent, const FileDialogRunner& run)
{
    CFileNameDialog dialog(parent);
    Configure(dialog, title, mode, fileMode, InitialFilterIndex(mode, type, openFilterIndex), path);

    const int answer = run ? run(dialog) : dialog.exec();
    if (answer != QDialog::Accepted)
        return 0;
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty())
        return 0;

    path = QDir::toNativeSeparators(chosen);
    const int chosenIndex = SelectedFilterPosition(BuildNameFilters(mode), dialog.selectedNameFilter());
    if (chosenIndex >= 0) {
        if (mode == QFileDialog::AcceptOpen)
            openFilterIndex = chosenIndex;
        // "All pictures" names no type; the extension decides how the picture loads.
        if (type && NameFilterToType(chosenIndex, mode) >= 0)
            *type = NameFilterToType(chosenIndex, mode);
    }
    return 1;
}

int BrowseOutputFile(QString& outputFile, QWidget* parent, const FileDialogRunner& run)
{
    int type = kFileTypePdb;
    int unusedOpenFilterIndex = 0;  // the save dialog neither reads nor changes it
    return PromptFileName(outputFile, OutputDialogTitle(), QFileDialog::AcceptSave, QFileDialog::AnyFile, &type,
                          unusedOpenFilterIndex, parent, run);
}

int BrowseInputFiles(const QString& current, QStringList& chosen, int& openFilterIndex, QWidget* parent,
                     const FileDialogRunner& run)
{
    CFileNameDialog dialog(parent);
    Configure(dialog, InputDialogTitle(), QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, openFilterIndex,
              current);
    const int answer = run ? run(dialog) : dialog.exec();
    if (answer != QDialog::Accepted)
        return 0;
    QStringList files;
    for (const QString& file : dialog.selectedFiles()) {
        if (!file.isEmpty())
            files.append(QDir::toNativeSeparators(file));
    }
    if (files.isEmpty())
        return 0;
    chosen = files;
    const int index = SelectedFilterPosition(BuildNameFilters(QFileDialog::AcceptOpen), dialog.selectedNameFilter());
    if (index >= 0)
        openFilterIndex = index;
    return 1;
}

int BrowseOutputFolder(QString& folder, QWidget* parent, const FileDialogRunner& run)
{
    QFileDialog dialog(parent, QObject::tr("Output Folder"), folder);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const int answer = run ? run(dialog) : dialog.exec();
    const QString chosen = dialog.selectedFiles().value(0);
    if (answer != QDialog::Accepted || chosen.isEmpty())
        return 0;
    folder = QDir::toNativeSeparators(chosen);
    return 1;
}

QStringList DroppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return files;
}

void DeriveOutputAndTitle(const QString& inputFile, QString& outputFile, QString& title)
{
    const OutputAndTitle derived = DeriveOutputAndTitle(inputFile.toStdString());
    outputFile = QString::fromStdString(derived.output);
    title = QString::fromStdString(derived.title);
}
