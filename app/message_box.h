#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

enum class MessageIcon { kError, kWarning, kInformation };

// One message box as the user would see it: OK button only.
struct MessageBoxRequest {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::kWarning;
    QStringList details;  // a report's list, one entry a line; empty for a plain box
};

// Where the dialog's messages and questions go: the real boxes (MessageBoxes), or, in a test,
// something that records them and answers for the person.
class IAsk {
public:
    virtual ~IAsk() = default;
    // Shows `message` in a modal box owned by `owner` (null: the active window) and returns
    // once the person has pressed OK: a plain box, or a report when it has details.
    virtual void Tell(QWidget* owner, const MessageBoxRequest& message) = 0;
    // Asks `question.text` in a modal box owned by `owner`, No being the default button;
    // true when the person answered Yes.
    [[nodiscard]] virtual bool AskYesNo(QWidget* owner, const MessageBoxRequest& question) = 0;
};

// The real boxes: QMessageBox, and MakeReportBox for a report with details.
[[nodiscard]] IAsk& MessageBoxes();

// The window MessageBoxes() shows for a report with details: the headline, the details in a
// read-only list (object name "reportDetails") as wide as its longest line up to most of the
// screen, "C&opy" ("reportCopy") putting the whole list on the clipboard, and OK.
[[nodiscard]] std::unique_ptr<QDialog> MakeReportBox(QWidget* owner, const QString& text, const QStringList& details,
                                                     const QString& caption);

// The caption of the boxes the program shows in its own name (engine and validation messages).
[[nodiscard]] QString ApplicationCaption();

// Routes the engine's messages for the person to `ask` (which must outlive the program's
// engine calls), from any thread.
void InstallEngineMessageHook(IAsk& ask = MessageBoxes());
