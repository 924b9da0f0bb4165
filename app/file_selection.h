#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QFileDialog;
class QMimeData;
class QWidget;

// Option bits of PromptFileName. The values are those of the platform file dialog's flags,
// so callers keep their familiar combinations (0x1004 for opening, 0x0804 for saving).
constexpr unsigned kPromptOverwritePrompt = 0x0002;  // save: ask before replacing a file
constexpr unsigned kPromptHideReadOnly = 0x0004;     // no "open read-only" box (ours never has one)
constexpr unsigned kPromptPathMustExist = 0x0800;    // the chosen file's folder must exist
constexpr unsigned kPromptFileMustExist = 0x1000;    // the chosen file must exist (so its folder too)
// Always in force, whatever the caller adds.
constexpr unsigned kPromptDefaultOptions = kPromptHideReadOnly | kPromptOverwritePrompt;

// Runs a fully configured file dialog and answers QDialog::Accepted or QDialog::Rejected;
// the choice is read back from the dialog (selectedFiles, selectedNameFilter). The default
// runs it modally; tests pass one that inspects the dialog and answers it.
using FileDialogRunner = std::function<int(QFileDialog& dialog)>;

// Runs the open (open 1) or save (open 0) dialog, always Qt's own widget dialog, because the
// platform dialogs drop the default suffix and the existence rules. `path` is the initial
// file name and receives the chosen path (native separators); `titleId` a title number of
// LoadTitleString; `options` kPrompt* bits added to kPromptDefaultOptions. The open dialog
// preselects filter `openFilterIndex` (1-based, kept by the caller for the run) and stores
// the filter chosen on OK there. `type`, may be null, holds on entry the type whose filter
// the save dialog preselects and receives on OK the type of the filter chosen.
// Returns 1 on OK with a file; 0 on Cancel, which leaves path, type and index unchanged.
[[nodiscard]] int PromptFileName(QString& path, unsigned titleId, unsigned options, int open, int* type,
                                 int& openFilterIndex, QWidget* parent, const FileDialogRunner& run = {});

// The open dialog of the input "Browse..." button. On OK the input takes the chosen path and
// the output path and title are derived from it; returns 1 then (the caller marks its picture
// as not loaded), 0 on Cancel with the three strings unchanged.
[[nodiscard]] int BrowseInputFile(QString& inputFile, QString& outputFile, QString& title, int& openFilterIndex,
                                  QWidget* parent, const FileDialogRunner& run = {});
// The open dialog of the input "Browse..." button, where several files may be chosen at once
// (and a folder opened, its pictures taken). `current` is the file the dialog starts on;
// `openFilterIndex` as PromptFileName keeps it. On OK `chosen` takes the chosen paths (native
// separators) and 1 is answered; 0 on Cancel, with nothing changed.
[[nodiscard]] int BrowseInputFiles(const QString& current, QStringList& chosen, int& openFilterIndex,
                                   QWidget* parent, const FileDialogRunner& run = {});
// The folder dialog of a batch's output "Browse...": 1 when `folder` took the chosen folder,
// 0 on Cancel.
[[nodiscard]] int BrowseOutputFolder(QString& folder, QWidget* parent, const FileDialogRunner& run = {});

// The save dialog of the output "Browse..." button, on "PDB files"; 1 when outputFile took the
// chosen path, 0 on Cancel. The title is not derived again.
[[nodiscard]] int BrowseOutputFile(QString& outputFile, QWidget* parent, const FileDialogRunner& run = {});

// The first local file among the URLs of a drag (native separators); "" when it carries none.
// Non-file URLs are skipped; the path is never shortened. `data` may be null.
[[nodiscard]] QString FirstDroppedFile(const QMimeData* data);
// Every local file or folder among the URLs of a drag, in order (native separators); empty
// when it carries none. `data` may be null.
[[nodiscard]] QStringList DroppedFiles(const QMimeData* data);
// The output path and title that a chosen input proposes (the file name's extension replaced
// by ".pdb"; the title the file name without its extension).
void DeriveOutputAndTitle(const QString& inputFile, QString& outputFile, QString& title);
