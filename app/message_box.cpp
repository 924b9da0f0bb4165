#include "app/message_box.h"

#include <string>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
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
        Answerer()(MessageBoxRequest{text, caption, icon, {}});
        return;
    }
    QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok,
                    owner ? owner : QApplication::activeWindow());
    box.exec();
}

void ShowReport(QWidget* owner, const QString& text, const QStringList& details, const QString& caption,
                MessageIcon icon)
{
    if (Answerer()) {
        Answerer()(MessageBoxRequest{text, caption, icon, details});
        return;
    }
    if (details.isEmpty()) {
        ShowMessageBox(owner, text, caption, icon);
        return;
    }
    QDialog box(owner ? owner : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("report"));
    box.setWindowTitle(caption);
    auto* column = new QVBoxLayout(&box);
    auto* headline = new QLabel(text, &box);
    headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(headline);
    // A list one can select in and copy from, for a report of many lines.
    auto* list = new QPlainTextEdit(details.join(QLatin1Char('\n')), &box);
    list->setObjectName(QStringLiteral("reportDetails"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setMinimumWidth(box.fontMetrics().averageCharWidth() * 70);
    column->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QPushButton* copy = buttons->addButton(QObject::tr("C&opy"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, &box,
                     [list] { QGuiApplication::clipboard()->setText(list->toPlainText()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    column->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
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
        return QuestionAnswererSlot()(MessageBoxRequest{text, caption, MessageIcon::kWarning, {}});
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
