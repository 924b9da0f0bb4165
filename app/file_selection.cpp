#include "app/file_selection.h"

#include "app/file_types.h"
#include "convert/output_name.h"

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
    CFileNameDialog(QWidget* parent, bool pathMustExist) : QFileDialog(parent), m_bPathMustExist(pathMustExist) {}

    void accept() override
    {
        if (m_bPathMustExist) {
            const QFileInfo chosen(selectedFiles().value(0));
            if (!chosen.filePath().isEmpty() && !chosen.isDir() && !chosen.absoluteDir().exists()) {
                QMessageBox::warning(this, windowTitle(),
                                     tr("%1\nThe folder does not exist.\nCheck the path and try again.")
                                         .arg(QDir::toNativeSeparators(chosen.filePath())));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool m_bPathMustExist;
};

// The 1-based filter index that the dialog opens with.
int InitialFilterIndex(int open, const int* type, int openFilterIndex)
{
    if (open)
        return openFilterIndex;
    const int position = TypeToNameFilter(type ? *type : kFileTypeBmp, 0);
    return position == -1 ? 2 : position + 1;
}

void Configure(QFileDialog& dialog, unsigned titleId, unsigned options, int open, int filterIndex,
               const QString& path)
{
    QFileDialog::Options dialogOptions = QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails;
    if (!(options & kPromptOverwritePrompt))
        dialogOptions |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(dialogOptions);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((options & kPromptFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setWindowTitle(LoadTitleString(titleId));

    const QStringList filters = BuildNameFilters(open);
    dialog.setNameFilters(filters);
    // An index outside the list still decides the default suffix below, but the dialog
    // can only show one of its filters: the first.
    const bool inList = filterIndex >= 1 && filterIndex <= filters.size();
    dialog.selectNameFilter(filters.value(inList ? filterIndex - 1 : 0));
    dialog.setDefaultSuffix(QString::fromStdString(DefaultExtensionOf(NameFilterToType(filterIndex - 1, open))));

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

int PromptFileName(QString& path, unsigned titleId, unsigned options, int open, int* type, int& openFilterIndex,
                   QWidget* parent, const FileDialogRunner& run)
{
    options |= kPromptDefaultOptions;
    const bool pathMustExist = (options & (kPromptPathMustExist | kPromptFileMustExist)) != 0;
    CFileNameDialog dialog(parent, pathMustExist);
    Configure(dialog, titleId, options, open, InitialFilterIndex(open, type, openFilterIndex), path);

    const int answer = run ? run(dialog) : dialog.exec();
    if (answer != QDialog::Accepted)
        return 0;
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty())
        return 0;

    path = QDir::toNativeSeparators(chosen);
    const int chosenIndex = SelectedFilterPosition(BuildNameFilters(open), dialog.selectedNameFilter()) + 1;
    if (chosenIndex >= 1) {
        if (open)
            openFilterIndex = chosenIndex;
        // "All pictures" names no type; the extension decides how the picture loads.
        if (type && NameFilterToType(chosenIndex - 1, open) >= 0)
            *type = NameFilterToType(chosenIndex - 1, open);
    }
    return 1;
}

int BrowseInputFile(QString& inputFile, QString& outputFile, QString& title, int& openFilterIndex, QWidget* parent,
                    const FileDialogRunner& run)
{
    // The type received is not needed: the extension decides how the picture loads.
    int type = kFileTypeGif;
    QString chosen = inputFile;
    if (!PromptFileName(chosen, kTitleInputBitmap, kPromptFileMustExist | kPromptHideReadOnly, 1, &type,
                        openFilterIndex, parent, run))
        return 0;
    inputFile = chosen;
    DeriveOutputAndTitle(inputFile, outputFile, title);
    return 1;
}

int BrowseOutputFile(QString& outputFile, QWidget* parent, const FileDialogRunner& run)
{
    int type = kFileTypePdb;
    int unusedOpenFilterIndex = 1;  // the save dialog neither reads nor changes it
    return PromptFileName(outputFile, kTitleOutputDatabase, kPromptPathMustExist | kPromptHideReadOnly, 0, &type,
                          unusedOpenFilterIndex, parent, run);
}

int BrowseInputFiles(const QString& current, QStringList& chosen, int& openFilterIndex, QWidget* parent,
                     const FileDialogRunner& run)
{
    CFileNameDialog dialog(parent, true);
    Configure(dialog, kTitleInputBitmap, kPromptFileMustExist | kPromptDefaultOptions, 1, openFilterIndex, current);
    dialog.setFileMode(QFileDialog::ExistingFiles);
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
    if (const int index = SelectedFilterPosition(BuildNameFilters(1), dialog.selectedNameFilter()) + 1; index >= 1)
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

QString FirstDroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString file = url.toLocalFile();
        if (!file.isEmpty())
            return QDir::toNativeSeparators(file);
    }
    return {};
}

void DeriveOutputAndTitle(const QString& inputFile, QString& outputFile, QString& title)
{
    const OutputAndTitle derived = DeriveOutputAndTitle(inputFile.toStdString());
    outputFile = QString::fromStdString(derived.output);
    title = QString::fromStdString(derived.title);
}
