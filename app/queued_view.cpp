#include "app/queued_view.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/install_aide_adapter.h"
#include "app/message_box.h"

CQueuedView::CQueuedView(CInstallAide& aide, const QString& userName, IAsk& ask, QWidget* pParent)
    : QDialog(pParent), m_aide(aide), m_ask(ask), m_strUser(userName)
{
    setObjectName(QStringLiteral("queuedView"));
    setWindowTitle(tr("Queued for %1").arg(userName));
    m_listQueued = new QListWidget(this);
    m_listQueued->setObjectName(QStringLiteral("queuedList"));
    m_listQueued->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listQueued->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    m_labelProblem = new QLabel(this);
    m_labelProblem->setObjectName(QStringLiteral("queuedProblem"));
    m_labelProblem->setWordWrap(true);
    m_labelProblem->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_btnRemove = buttons->addButton(tr("&Remove"), QDialogButtonBox::ActionRole);
    m_btnRemove->setObjectName(QStringLiteral("removeQueued"));
    auto* caption = new QLabel(tr("&Waiting for the next HotSync of %1:").arg(userName), this);
    caption->setBuddy(m_listQueued);
    auto* column = new QVBoxLayout(this);
    column->addWidget(caption);
    column->addWidget(m_listQueued);
    column->addWidget(m_labelProblem);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_btnRemove, &QPushButton::clicked, this, &CQueuedView::OnRemove);
    connect(m_listQueued, &QListWidget::itemSelectionChanged, this,
            [this] { m_btnRemove->setEnabled(!m_listQueued->selectedItems().isEmpty()); });
    Refresh();
}

void CQueuedView::Refresh()
{
    m_listQueued->clear();
    const QueueListing listing = ListQueuedFor(m_aide, m_strUser);
    for (const QueuedFile& file : listing.files) {
        const QString size = file.size < 0 ? tr("gone") : QLocale::c().formattedDataSize(file.size);
        const QString date = QDateTime::fromSecsSinceEpoch(file.modified).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        auto* row = new QListWidgetItem(QStringLiteral("%1  \u2014  %2  (%3, %4)")
                                            .arg(QString::fromStdString(file.databaseName),
                                                 QDir::toNativeSeparators(AideText(file.path)), size, date),
                                        m_listQueued);
        row->setData(Qt::UserRole, QString::fromStdString(file.databaseName));
    }
    if (listing.files.empty())
        new QListWidgetItem(tr("Nothing is queued."), m_listQueued);
    m_labelProblem->setText(AideText(listing.problem));
    m_labelProblem->setVisible(!listing.problem.empty());
    m_btnRemove->setEnabled(false);
}

void CQueuedView::OnRemove()
{
    QStringList names;
    for (QListWidgetItem* row : m_listQueued->selectedItems()) {
        const QString name = row->data(Qt::UserRole).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    if (names.isEmpty())
        return;
    const WithdrawResult result = WithdrawFor(m_aide, m_strUser, names);
    Refresh();
    if (!result.problem.empty())
        m_ask.Tell(this, {tr("Not every entry could be withdrawn:\n%1").arg(AideText(result.problem)),
                          ApplicationCaption(), MessageIcon::kError, {}});
}
