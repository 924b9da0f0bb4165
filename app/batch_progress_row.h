#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The row under the dialog while a batch runs: "12 of 40", the picture in hand, and Cancel.
class CBatchProgressRow : public QWidget {
    Q_OBJECT

public:
    explicit CBatchProgressRow(QWidget* pParent);

    // Shows the row for a batch of `total` pictures starting with `first`, Cancel enabled and
    // focused.
    void Start(int total, const QString& first);
    // `done` pictures are over; `current` (may be empty) is the one in hand.
    void Show(int done, const QString& current);
    // Cancel was pressed: the pictures in hand are finished, no other starts.
    void ShowStopping();

    [[nodiscard]] QPushButton* CancelButton() const { return m_btnCancel; }

signals:
    void cancelRequested();

private:
    QProgressBar* m_progress = nullptr;  // "12 of 40"
    QLabel* m_labelProgress = nullptr;   // the picture in hand
    QPushButton* m_btnCancel = nullptr;
};
