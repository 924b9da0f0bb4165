#include "app/message_box.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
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

std::unique_ptr<QDialog> MakeReportBox(QWidget* owner, const QString& text, const QStringList& details,
                                       const QString& caption)
{
    auto box = std::make_unique<QDialog>(owner ? owner : QApplication::activeWindow());
    box->setObjectName(QStringLiteral("report"));
    box->setWindowTitle(caption);
    auto* column = new QVBoxLayout(box.get());
    auto* headline = new QLabel(text, box.get());
    headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(headline);
    // A list one can select in and copy from, for a report of many lines.
    auto* list = new QPlainTextEdit(details.join(QLatin1Char('\n')), box.get());
    list->setObjectName(QStringLiteral("reportDetails"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Wide enough for its longest line, so that a long path reads whole without scrolling
    // sideways; but never wider than the screen, where the list's own scroll bar takes over.
    const QFontMetrics metrics(list->font());
    int longest = 0;
    for (const QString& line : details)
        longest = std::max(longest, metrics.horizontalAdvance(line));
    const int chrome = 2 * list->frameWidth() + 2 * static_cast<int>(list->document()->documentMargin()) +
                       list->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
    const QScreen* screen = box->screen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    const int margins = column->contentsMargins().left() + column->contentsMargins().right();
    list->setMinimumWidth(std::clamp(longest + chrome, metrics.averageCharWidth() * 70,
                                     std::max(metrics.averageCharWidth() * 70, screenWidth * 9 / 10 - margins)));
    column->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box.get());
    QPushButton* copy = buttons->addButton(QObject::tr("C&opy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("reportCopy"));
    QObject::connect(copy, &QPushButton::clicked, box.get(),
                     [list] { QGuiApplication::clipboard()->setText(list->toPlainText()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    column->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    return box;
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
    const std::unique_ptr<QDialog> box = MakeReportBox(owner, text, details, caption);
    box->exec();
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
