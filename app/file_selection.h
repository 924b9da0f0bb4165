#pragma once

#include <functional>

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QMimeData;
class QWidget;

// Runs a fully configured file dialog and answers QDialog::Accepted or QDialog::Rejected;
// the choice is read back from the dialog (selectedFiles, selectedNameFilter). The default
// runs it modally; tests pass one that inspects the dialog and answers it.
using FileDialogRunner = std::function<int(QFileDialog& dialog)>;

// Runs the open (QFileDialog::AcceptOpen) or save (AcceptSave) dialog, always Qt's own
// widget dialog, because the platform dialogs drop the default suffix and the existence
// rules. `path` is the initial file name and receives the chosen path (native separators);
// `title` the window title. `fileMode` is QFileDialog::ExistingFile (the chosen file must
// exist) or AnyFile; either way a name in a folder that does not exist is refused, and the
// save dialog asks before replacing a file. The open dialog preselects the filter at 0-based
// position `openFilterIndex` of BuildNameFilters (kept by the caller for the run) and stores
// the filter chosen on OK there. `type`, may be null, holds on entry the type whose filter
// the save dialog preselects and receives on OK the type of the filter chosen.
// Returns 1 on OK with a file; 0 on Cancel, which leaves path, type and index unchanged.
[[nodiscard]] int PromptFileName(QString& path, const QString& title, QFileDialog::AcceptMode mode,
                                 QFileDialog::FileMode fileMode, int* type, int& openFilterIndex, QWidget* parent,
                                 const FileDialogRunner& run = {});

// The open dialog of the input "Browse..." button, where several files may be chosen at once
// (and a folder opened, its pictures taken). `current` is the file the dialog starts on;
// `openFilterIndex` (0-based) as PromptFileName keeps it. On OK `chosen` takes the chosen paths (native
// separators) and 1 is answered; 0 on Cancel, with nothing changed.
[[nodiscard]] int BrowseInputFiles(const QString& current, QStringList& chosen, int& openFilterIndex,
                                   QWidget* parent, const FileDialogRunner& run = {});
// The folder dialog of a batch's output "Browse...": 1 when `folder` took the chosen folder,
// 0 on Cancel.
[[nodiscard]] int BrowseOutputFolder(QString& folder, QWidget* parent, const FileDialogRunner& run = {});

// The save dialog of the output "Browse..." button, on "PDB files"; 1 when outputFile took the
// chosen path, 0 on Cancel. The title is not derived again.
[[nodiscard]] int BrowseOutputFile(QString& outputFile, QWidget* parent, const FileDialogRunner& run = {});

// Every local file or folder among the URLs of a drag, in order (native separators); empty
// when it carries none. `data` may be null.
[[nodiscard]] QStringList DroppedFiles(const QMimeData* data);
// The output path and title that a chosen input proposes (the file name's extension replaced
// by ".pdb"; the title the file name without its extension).
void DeriveOutputAndTitle(const QString& inputFile, QString& outputFile, QString& title);
