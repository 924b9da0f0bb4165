#include "app/message_box.h"

#include <string>
#include <utility>

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "image/message_hook.h"

namespace {

MessageBoxAnswerer& Answerer()
{
    static MessageBoxAnswerer answerer;
    return answerer;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::kError:
        return QMessageBox::Critical;
    case MessageIcon::kInformation:
        return QMessageBox::Information;
    case MessageIcon::kWarning:
        break;
    }
    return QMessageBox::Warning;
}

void ShowEngineMessage(const std::string& text)
{
    const QString message = QString::fromStdString(text);
    // The engine may speak from a worker thread; boxes belong to the user-interface thread,
    // whose event loop runs while that work does.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application,
            [message] { ShowMessageBox(nullptr, message, ApplicationCaption(), MessageIcon::kWarning); },
            Qt::BlockingQueuedConnection);
        return;
    }
    ShowMessageBox(nullptr, message, ApplicationCaption(), MessageIcon::kWarning);
}

}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon)
{
    if (Answerer()) {
        Answerer()(MessageBoxRequest{text, caption, icon});
        return;
    }
    QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok,
                    owner ? owner : QApplication::activeWindow());
    box.exec();
}

namespace {

QuestionAnswerer& QuestionAnswererSlot()
{
    static QuestionAnswerer answerer;
    return answerer;
}

}  // namespace

void SetQuestionAnswerer(QuestionAnswerer answerer)
{
    QuestionAnswererSlot() = std::move(answerer);
}

bool AskYesNo(QWidget* owner, const QString& text, const QString& caption)
{
    if (QuestionAnswererSlot())
        return QuestionAnswererSlot()(MessageBoxRequest{text, caption, MessageIcon::kWarning});
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner ? owner : QApplication::activeWindow());
    // Replacing is what cannot be undone: Enter keeps the file.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString ApplicationCaption()
{
    return QStringLiteral("Quillmark");
}

void InstallEngineMessageHook()
{
    SetMessageHook(&ShowEngineMessage);
}
