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

// Takes the place of the real boxes, for tests: it is handed what would be shown and
// stands in for the user pressing OK. An empty function brings the real boxes back.
using MessageBoxAnswerer = std::function<void(const MessageBoxRequest&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Shows a modal box owned by `owner` (null: the active window) and returns when the
// user has pressed OK.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

// A report: `text`, then `details` in a list the person can select and copy, and OK. Without
// details it is the plain box. Answered by the MessageBoxAnswerer as a box is.
void ShowReport(QWidget* owner, const QString& text, const QStringList& details, const QString& caption,
                MessageIcon icon);

// The window ShowReport runs for a report with details: the headline, the details in a
// read-only list (object name "reportDetails") as wide as its longest line up to most of the
// screen, "C&opy" ("reportCopy") putting the whole list on the clipboard, and OK.
[[nodiscard]] std::unique_ptr<QDialog> MakeReportBox(QWidget* owner, const QString& text, const QStringList& details,
                                                     const QString& caption);

// Takes the place of the real questions, for tests: it is handed the question and answers
// it (true: Yes). An empty function brings the real boxes back.
using QuestionAnswerer = std::function<bool(const MessageBoxRequest&)>;
void SetQuestionAnswerer(QuestionAnswerer answerer);

// Asks a Yes/No question in a modal box owned by `owner`, No being the default button.
// true when the user answered Yes.
[[nodiscard]] bool AskYesNo(QWidget* owner, const QString& text, const QString& caption);

// The caption of the boxes the program shows in its own name (engine and validation messages).
[[nodiscard]] QString ApplicationCaption();

// Routes the engine's messages for the person to application message boxes.
void InstallEngineMessageHook();
