#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "app/convert_dlg.h"
#include "app/file_selection.h"
#include "app/message_box.h"
#include "app/work_stages.h"

// What a file dialog looked like when the runner received it.
struct DialogSeen {
    int runs = 0;
    QString title;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::Options options;
    QStringList nameFilters;
    QString selectedFilter;  // its description only, as the dialog shows it
    QString defaultSuffix;
    QString initialFile;
    QWidget* parent = nullptr;
};

// A runner that records the dialog, then answers it as a person would: typing `typed` (one
// name, or several quoted names in one folder) into the file name box under `filter` and
// pressing OK, or cancelling when `typed` is empty.
inline FileDialogRunner Answer(DialogSeen& seen, const QStringList& typed, const QString& filter = {})
{
    return [&seen, typed, filter](QFileDialog& dialog) {
        ++seen.runs;
        seen.title = dialog.windowTitle();
        seen.acceptMode = dialog.acceptMode();
        seen.fileMode = dialog.fileMode();
        seen.options = dialog.options();
        seen.nameFilters = dialog.nameFilters();
        seen.selectedFilter = dialog.selectedNameFilter().section(" (", 0, 0);
        seen.defaultSuffix = dialog.defaultSuffix();
        seen.initialFile = dialog.selectedFiles().value(0);
        seen.parent = dialog.parentWidget();
        if (typed.isEmpty() || typed.front().isEmpty())
            return int{QDialog::Rejected};
        if (!filter.isEmpty())
            dialog.selectNameFilter(filter);
        if (typed.size() == 1) {
            // What typing the name into the focused dialog leaves: it replaces the file the
            // dialog opened with.
            dialog.selectFile(typed.front());
        } else {
            // Several files are chosen in one folder, their names quoted in the name box.
            dialog.setDirectory(QFileInfo(typed.front()).absolutePath());
            QStringList quoted;
            for (const QString& name : typed)
                quoted.append(QLatin1Char('"') + QFileInfo(name).fileName() + QLatin1Char('"'));
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(QLatin1Char(' ')));
        }
        return int{QDialog::Accepted};
    };
}

inline FileDialogRunner Answer(DialogSeen& seen, const QString& typed, const QString& filter = {})
{
    return Answer(seen, typed.isEmpty() ? QStringList{} : QStringList{typed}, filter);
}

// Stands in for the person at the dialog's boxes: records every message, and answers each
// question with `answer`, No when there is none (the default button), recording it too.
class CRecordingAsk final : public IAsk {
public:
    std::vector<MessageBoxRequest> shown;  // every message box, in order
    std::vector<MessageBoxRequest> asked;  // every question, in order
    std::function<bool(const MessageBoxRequest&)> answer;

    void Tell(QWidget*, const MessageBoxRequest& message) override { shown.push_back(message); }
    bool AskYesNo(QWidget*, const MessageBoxRequest& question) override
    {
        asked.push_back(question);
        return answer ? answer(question) : false;
    }
};

// Runs `before` ahead of each stage of the dialog's work, on the worker thread: a test holds
// a stage back there, or makes it fail. Set may be called while a worker runs.
class CHeldStages final : public IWorkStages {
public:
    void Set(std::function<void()> hook)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        before = std::move(hook);
    }
    void BeforeStage() override
    {
        std::function<void()> hook;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            hook = before;
        }
        if (hook)
            hook();
    }

private:
    std::mutex mutex;
    std::function<void()> before;
};

// The program's stored settings, read and written as the dialog keeps them.
inline QVariant Stored(const char* name)
{
    return QSettings("Fernhollow", "Quillmark").value(name);
}
inline void Store(const char* name, const QVariant& value)
{
    QSettings("Fernhollow", "Quillmark").setValue(name, value);
}

// The main dialog as a person meets it: opened and shown, its controls found by object name, and
// closed with Esc, after which deleting it saves the options. Dialog tests derive from it
// (after QObject) and reach the dialog through `dlg`.
class CDialogHarness {
protected:
    CRecordingAsk ask;
    CHeldStages workStages;
    // Declared after them: the dialog goes first.
    std::unique_ptr<CConvertDlg> dlg;
    QTemporaryDir store;                                // this program's own settings, never the user's
    std::vector<MessageBoxRequest>& shown = ask.shown;  // every message box, in order

    // From initTestCase: settings go to `store`; the dialogs Open makes (and MakeDialog) record
    // their message boxes in `shown` and answer their questions through `ask`.
    void UseOwnSettingsAndRecordMessages()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(store.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    }

    // From init: a first start, with nothing stored, nothing shown or asked yet, questions
    // answered No and no stage held.
    void StartClean()
    {
        QSettings("Fernhollow", "Quillmark").clear();
        shown.clear();
        ask.asked.clear();
        ask.answer = {};
        workStages.Set({});
    }

    // A dialog that reports to `ask` and `workStages`, not yet shown.
    [[nodiscard]] std::unique_ptr<CConvertDlg> MakeDialog()
    {
        return std::make_unique<CConvertDlg>(nullptr, &ask, &workStages);
    }

    void Open()
    {
        dlg = MakeDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

    void Close()
    {
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(dlg->isHidden());
        dlg.reset();
    }

    // Waits until the dialog's work (a load, a preview, a conversion, a batch) is over.
    void WaitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsBusy(), 20000); }

    // Chooses `paths` as Browse, a drop or the file arguments do, and waits until the choice
    // is settled and the dialog idle: 1 chosen, 0 refused, -1 when it never settled.
    int ChooseAndWait(const QStringList& paths) const
    {
        QSignalSpy settled(dlg.get(), &CConvertDlg::inputChoiceSettled);
        dlg->ChooseInputFiles(paths);
        if (settled.isEmpty() && !settled.wait(20000))
            return -1;
        WaitIdle();
        return settled.takeFirst().at(0).toBool() ? 1 : 0;
    }
    int ChooseAndWait(const QString& path) const { return ChooseAndWait(QStringList{path}); }

    // Drags `urls` over the control `id` and drops them there, without waiting for what the
    // drop starts. The events go to the dialog's window, which hands them to the widget under
    // that point that takes drops, as it does with a drag from another program.
    void SendDrop(const QList<QUrl>& urls, const char* id) const
    {
        // File managers offer the names as plain text too.
        QMimeData data;
        data.setUrls(urls);
        QStringList names;
        for (const QUrl& url : urls)
            names.append(url.toString());
        data.setText(names.join('\n'));
        QWidget* control = Item(id);
        const QPoint point = control->mapTo(dlg.get(), control->rect().center());
        QWindow* window = dlg->windowHandle();
        QVERIFY(window);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        QVERIFY(drop.isAccepted());
    }
    // The same, then waits until the dialog is idle again.
    void Drop(const QList<QUrl>& urls, const char* id) const
    {
        SendDrop(urls, id);
        WaitIdle();
    }

    // The control of that object name ("gamma", "convert", "previewPane"...).
    template <class Control = QWidget>
    Control* Item(const char* name) const
    {
        auto* control = dlg->findChild<Control*>(QLatin1String(name));
        if (!control)
            qFatal("control %s is missing or of another kind", name);
        return control;
    }
};
