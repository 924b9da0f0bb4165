#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QDialog>
#include <QString>

class CInstallAide;
class IAsk;
class QLabel;
class QPushButton;
class QTreeWidget;

// The small "Queued..." window: what waits in one HotSync user's queue, one row an entry
// with a small picture of the database as the handheld shows it, its name, the picture it
// was made from, its size and when it was queued, all columns in view. Remove asks first,
// withdraws the selected entries and says what it removed; Undo puts the removed databases
// back under their names, the latest removal first, for as long as the window is open. The
// aide and `ask` (the question, and where a withdrawal that failed is told) belong to the
// caller and outlive the window.
class CQueuedView : public QDialog {
    Q_OBJECT

public:
    CQueuedView(CInstallAide& aide, const QString& userName, IAsk& ask, QWidget* pParent = nullptr);

    // Reads the queue again and lists it; a queue that cannot be read says why.
    void Refresh();

private slots:
    void OnRemove();
    void OnUndo();

private:
    // A withdrawn entry as it was: enough to queue it again after its copy is gone.
    struct RemovedEntry {
        std::string databaseName;
        std::string path;
        QByteArray bytes;    // the file as it was queued
        bool read = false;   // false when its bytes could not be read before it was withdrawn
    };

    // Fits the window to the columns and to a few rows, so that nothing needs scrolling sideways.
    void FitToColumns();
    void ShowUndo();
    // Queues `entries` again: the file itself when it is still there (J-Pilot's list only held
    // its path), else a temporary copy of its bytes. The names of those that could not be
    // put back, with the reason.
    [[nodiscard]] QStringList PutBack(const std::vector<RemovedEntry>& entries);

    CInstallAide& m_aide;
    IAsk& m_ask;
    QString m_strUser;
    QTreeWidget* m_treeQueued = nullptr;  // one row an entry; its data is the database name
    QLabel* m_labelProblem = nullptr;
    QLabel* m_labelDone = nullptr;        // what the last Remove or Undo did
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnUndo = nullptr;
    std::vector<std::vector<RemovedEntry>> m_removed;  // one list a Remove, the latest last
};
