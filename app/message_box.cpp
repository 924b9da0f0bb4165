/*
 * Shows the program's messages: CMessageBoxes implements IAsk with QMessageBox for plain text and
 * questions, and with MakeReportBox for a message with details. InstallEngineMessageHook stores
 * the asker in one atomic slot and points the engine's plain-function hook at ShowEngineMessage,
 * which hands a message from another thread to the application's thread and waits until the box
 * closes.
 */
#include "app/message_box.h"

#include <algorithm>
#include <atomic>
#include <string>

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

// The engine's hook is a plain function; it reaches the asker through this.
std::atomic<IAsk*> engineAsk{nullptr};

// Error and Information map directly; kWarning and any other value fall through to Warning.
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
    IAsk* ask = engineAsk.load();
    // Until InstallEngineMessageHook has run, engine messages are dropped.
    if (!ask)
        return;
    // Every engine message is a plain warning under the program's caption, with no details.
    const MessageBoxRequest message{QString::fromStdString(text), ApplicationCaption(), MessageIcon::kWarning, {}};
    // The engine may speak from a worker thread; boxes belong to the user-interface thread,
    // whose event loop runs while that work does.
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object, or on its own thread, the box is shown directly; a blocking
    // queued call from the application's own thread would deadlock.
    if (application && QThread::currentThread() != application->thread()) {
        // The message is captured by value, and the worker waits until the person has closed the
        // box.
        QMetaObject::invokeMethod(
            application, [ask, message] { ask->Tell(nullptr, message); }, Qt::BlockingQueuedConnection);
        return;
    }
    ask->Tell(nullptr, message);
}

class CMessageBoxes final : public IAsk {
public:
    void Tell(QWidget* owner, const MessageBoxRequest& message) override
    {
        QWidget* const parent = owner ? owner : QApplication::activeWindow();
        if (message.details.isEmpty()) {
            QMessageBox box(ToQtIcon(message.icon), message.caption, message.text, QMessageBox::Ok, parent);
            box.exec();
            return;
        }
        const std::unique_ptr<QDialog> box = MakeReportBox(parent, message.text, message.details, message.caption);
        box->exec();
    }

    bool AskYesNo(QWidget* owner, const MessageBoxRequest& question) override
    {
        QMessageBox box(QMessageBox::Question, question.caption, question.text, QMessageBox::Yes | QMessageBox::No,
                        owner ? owner : QApplication::activeWindow());
        // Replacing is what cannot be undone: Enter keeps the file.
        box.setDefaultButton(QMessageBox::No);
        // Escape counts as No.
        return box.exec() == QMessageBox::Yes;
    }
};

}  // namespace

IAsk& MessageBoxes()
{
    // One shared asker, built on the first call and kept for the program's life.
    static CMessageBoxes boxes;
    return boxes;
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
    // Room the list needs besides its text: the frame and the document margin on both sides, a
    // vertical scroll bar, and one average character of slack.
    const int chrome = 2 * list->frameWidth() + 2 * static_cast<int>(list->document()->documentMargin()) +
                       list->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
    const QScreen* screen = box->screen();
    // Without a screen, a width of 1024 is assumed.
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    const int margins = column->contentsMargins().left() + column->contentsMargins().right();
    // The upper bound stays at least 70 characters so it never falls below the lower one; with
    // 8-pixel characters, a 1920 screen and 22 pixels of margins, the width lies between 560 and
    // 1706.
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
    // Enter presses OK and focus starts on it, not in the list.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    return box;
}

QString ApplicationCaption()
{
    return QStringLiteral("Quillmark");
}

void InstallEngineMessageHook(IAsk& ask)
{
    // The asker is stored before the hook is set, so the first message through the hook finds it.
    engineAsk.store(&ask);
    SetMessageHook(&ShowEngineMessage);
}
