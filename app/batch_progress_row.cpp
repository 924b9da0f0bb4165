/*
 * Builds the batch's progress row hidden, and the dialog then drives it: Start resets the bar and
 * shows the row, Show moves it on, and ShowStopping marks a Cancel. A click on Cancel is passed on
 * as cancelRequested.
 */
#include "app/batch_progress_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/form_controls.h"

CBatchProgressRow::CBatchProgressRow(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("progressRow"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // With a range up to 40 and a value of 12, the bar reads "12 of 40".
    m_progress->setFormat(tr("%v of %m"));
    m_progress->setAccessibleName(tr("Pictures converted"));
    m_labelProgress = new QLabel(this);
    m_labelProgress->setObjectName(QStringLiteral("progressPicture"));
    m_btnCancel = MakeButton(this, "cancelBatch", tr("Cance&l"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(m_progress, 1);
    line->addWidget(m_labelProgress, 2);
    line->addWidget(m_btnCancel);
    connect(m_btnCancel, &QPushButton::clicked, this, &CBatchProgressRow::cancelRequested);
    hide();
}

void CBatchProgressRow::Start(int total, const QString& first)
{
    // A total of 0 makes both ends 0, which a QProgressBar draws as a busy bar with no count.
    m_progress->setRange(0, total);
    m_progress->setValue(0);
    m_labelProgress->setText(first);
    m_btnCancel->setEnabled(true);
    show();
    m_btnCancel->setFocus(Qt::OtherFocusReason);
}

void CBatchProgressRow::Show(int done, const QString& current)
{
    m_progress->setValue(done);
    // An empty name keeps the last one, so the label stays filled once no picture is left to
    // start.
    if (!current.isEmpty())
        m_labelProgress->setText(current);
}

void CBatchProgressRow::ShowStopping()
{
    // Disabled so that a second press asks nothing more; the next Show with a name replaces the
    // stopping text.
    m_btnCancel->setEnabled(false);
    m_labelProgress->setText(tr("Stopping after the pictures in hand\u2026"));
}
