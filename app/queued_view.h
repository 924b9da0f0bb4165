#pragma once

#include <QDialog>
#include <QString>

class CInstallAide;
class IAsk;
class QLabel;
class QListWidget;
class QPushButton;

// The small "Queued..." window: what waits in one HotSync user's queue (database name, file,
// size, date), and Remove, which withdraws the selected entries. The aide and `ask` (where a
// withdrawal that failed is told) belong to the caller and outlive the window.
class CQueuedView : public QDialog {
    Q_OBJECT

public:
    CQueuedView(CInstallAide& aide, const QString& userName, IAsk& ask, QWidget* pParent = nullptr);

    // Reads the queue again and lists it; a queue that cannot be read says why.
    void Refresh();

private slots:
    void OnRemove();

private:
    CInstallAide& m_aide;
    IAsk& m_ask;
    QString m_strUser;
    QListWidget* m_listQueued = nullptr;  // one row an entry; its data is the database name
    QLabel* m_labelProblem = nullptr;
    QPushButton* m_btnRemove = nullptr;
};
