/*
 * Lists one user's install queue in a dialog and lets entries be withdrawn and put back. Refresh
 * rebuilds the tree from ListQueuedFor and stores each entry's database name and raw path in the
 * first column's data roles. Remove is enabled only while a selected row carries a name. OnRemove
 * reads each selected file's bytes before WithdrawFor, then pushes the entries actually withdrawn
 * as one group on m_removed. OnUndo pops the latest group, and PutBack queues each entry again
 * from its path or from a temporary copy of the kept bytes. Both end by refreshing the list and
 * the Undo button.
 */
#include "app/queued_view.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/install_aide_adapter.h"
#include "app/message_box.h"
#include "app/screen_image.h"
#include "convert/conversion.h"
#include "image/image_object.h"
#include "image/rgb32_image.h"

namespace {

// kColumnCount follows the last column; it sets the tree's column count and bounds every loop over
// columns.
enum Column { kColumnName, kColumnSource, kColumnSize, kColumnDate, kColumnCount };

// The side of a row's picture: a handheld's whole screen (160 pixels) at a quarter.
constexpr int kThumbnailSide = 40;
// Rows the list shows before it scrolls down.
constexpr int kRowsInView = 6;
// A queued file above this is not kept for Undo: handheld databases are far smaller, and
// a file that large is no picture of ours.
constexpr qint64 kMaxKeptBytes = qint64{64} << 20;

// kNameRole holds the database name and is empty on the placeholder row, so it also marks real
// entries; kPathRole holds the path as raw bytes, untouched by text decoding.
constexpr int kNameRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;

// The database decoded by the engine and reduced to the row's picture, or a null icon
// when it cannot be read as a picture (a file of another program, or gone).
QIcon DatabaseIcon(const std::string& path)
{
    ConvertOptions options;
    // The fit box asks the engine for a picture within the thumbnail square.
    options.fit = FitBox{kThumbnailSide, kThumbnailSide};
    const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(path, options);
    if (!loaded || !loaded.Value())
        return {};
    // The wrapping image reads the export's bytes in place, so `pixels` must stay alive until the
    // image is drawn into the pixmap, which keeps its own pixels.
    const Rgb32Pixels pixels = ExportRgb32(*loaded.Value());
    const QImage image = WrapRgb32(pixels);
    if (image.isNull())
        return {};
    // A square of the same size for every row, the picture centred: rows stay in line.
    QPixmap square(kThumbnailSide, kThumbnailSide);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // A smaller picture is centred in the square: a 40 x 24 image is drawn at (0, 8).
    painter.drawImage((kThumbnailSide - image.width()) / 2, (kThumbnailSide - image.height()) / 2, image);
    painter.end();
    return QIcon(square);
}

// Each name in curly double quotes, joined by comma and space: a and b give “a”, “b”.
QString QuotedNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QStringLiteral("\u201C%1\u201D").arg(name));
    return quoted.join(QStringLiteral(", "));
}

}  // namespace

CQueuedView::CQueuedView(CInstallAide& aide, const QString& userName, IAsk& ask, QWidget* pParent)
    : QDialog(pParent), m_aide(aide), m_ask(ask), m_strUser(userName)
{
    setObjectName(QStringLiteral("queuedView"));
    setWindowTitle(tr("Queued for %1").arg(userName));
    m_treeQueued = new QTreeWidget(this);
    m_treeQueued->setObjectName(QStringLiteral("queuedList"));
    m_treeQueued->setAccessibleName(tr("Queued databases"));
    m_treeQueued->setColumnCount(kColumnCount);
    m_treeQueued->setHeaderLabels({tr("Database"), tr("Made from"), tr("Size"), tr("Queued")});
    m_treeQueued->setRootIsDecorated(false);
    m_treeQueued->setUniformRowHeights(true);
    m_treeQueued->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    m_treeQueued->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_treeQueued->header()->setStretchLastSection(false);
    m_treeQueued->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_labelProblem = new QLabel(this);
    m_labelProblem->setObjectName(QStringLiteral("queuedProblem"));
    m_labelProblem->setWordWrap(true);
    m_labelProblem->hide();
    m_labelDone = new QLabel(this);
    m_labelDone->setObjectName(QStringLiteral("queuedDone"));
    m_labelDone->setWordWrap(true);
    m_labelDone->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_btnRemove = buttons->addButton(tr("&Remove"), QDialogButtonBox::ActionRole);
    m_btnRemove->setObjectName(QStringLiteral("removeQueued"));
    m_btnUndo = buttons->addButton(tr("&Undo Remove"), QDialogButtonBox::ActionRole);
    m_btnUndo->setObjectName(QStringLiteral("undoRemove"));
    m_btnUndo->hide();
    auto* caption = new QLabel(tr("&Waiting for the next HotSync of %1:").arg(userName), this);
    caption->setBuddy(m_treeQueued);
    auto* column = new QVBoxLayout(this);
    column->addWidget(caption);
    column->addWidget(m_treeQueued);
    column->addWidget(m_labelProblem);
    column->addWidget(m_labelDone);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_btnRemove, &QPushButton::clicked, this, &CQueuedView::OnRemove);
    connect(m_btnUndo, &QPushButton::clicked, this, &CQueuedView::OnUndo);
    // Remove is enabled only while the selection holds at least one named entry; the placeholder
    // row alone leaves it disabled.
    connect(m_treeQueued, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> rows = m_treeQueued->selectedItems();
        m_btnRemove->setEnabled(std::any_of(rows.begin(), rows.end(), [](const QTreeWidgetItem* row) {
            return !row->data(kColumnName, kNameRole).toString().isEmpty();
        }));
    });
    // The list is filled before FitToColumns, since the sizes are measured from its contents.
    Refresh();
    FitToColumns();
}

void CQueuedView::Refresh()
{
    m_treeQueued->clear();
    const QueueListing listing = ListQueuedFor(m_aide, m_strUser);
    const QLocale locale;
    for (const QueuedFile& file : listing.files) {
        const QString name = QString::fromStdString(file.databaseName);
        const QString path = QDir::toNativeSeparators(AideText(file.path));
        auto* row = new QTreeWidgetItem(m_treeQueued);
        // An entry without a database name shows its file name, but its kNameRole stays empty, so
        // such a row cannot be removed.
        row->setText(kColumnName, name.isEmpty() ? QFileInfo(path).fileName() : name);
        row->setIcon(kColumnName, DatabaseIcon(file.path));
        row->setText(kColumnSource,
                     file.source.empty() ? QStringLiteral("-") : QDir::toNativeSeparators(AideText(file.source)));
        // A negative size marks a file that is no longer there.
        row->setText(kColumnSize, file.size < 0 ? tr("gone") : locale.formattedDataSize(file.size));
        row->setTextAlignment(kColumnSize, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(kColumnDate, QDateTime::fromSecsSinceEpoch(file.modified).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // Every column's tooltip is the full path, so it shows whichever column is hovered.
        for (int c = 0; c < kColumnCount; ++c)
            row->setToolTip(c, path);
        row->setData(kColumnName, kNameRole, name);
        row->setData(kColumnName, kPathRole, QByteArray::fromStdString(file.path));
    }
    if (listing.files.empty()) {
        // With nothing queued, one row spanning all columns says so; it carries no name data, so
        // selecting it never enables Remove.
        auto* row = new QTreeWidgetItem(m_treeQueued, {tr("Nothing is queued.")});
        row->setFirstColumnSpanned(true);
    }
    m_labelProblem->setText(AideText(listing.problem));
    // The problem label shows only when the listing reported a problem.
    m_labelProblem->setVisible(!listing.problem.empty());
    // Clearing the tree drops the selection, so Remove starts disabled after each refresh.
    m_btnRemove->setEnabled(false);
}

void CQueuedView::FitToColumns()
{
    m_treeQueued->header()->resizeSections(QHeaderView::ResizeToContents);
    // The width is the sum of every column's content width, plus the frame on both sides and room
    // for a vertical scroll bar.
    int width = 2 * m_treeQueued->frameWidth() + m_treeQueued->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < kColumnCount; ++c)
        width += m_treeQueued->header()->sectionSize(c);
    // A row is the thumbnail plus 4 pixels, or the text height plus 4 when the font is taller.
    const int rowHeight = std::max(kThumbnailSide + 4, m_treeQueued->fontMetrics().height() + 4);
    // The list is sized for 3 to 6 rows: an empty list still gets room for 3, and a list of 10
    // entries is sized for 6 and scrolls.
    const int rows = std::clamp(m_treeQueued->topLevelItemCount(), 3, kRowsInView);
    const int height = 2 * m_treeQueued->frameWidth() + m_treeQueued->header()->sizeHint().height() + rows * rowHeight;
    // A long source path may not fit a small screen: the window then stays on it, and the
    // list scrolls sideways rather than the window leaving the screen.
    const QScreen* shown = screen();
    // Room is nine tenths of the screen's available width, 1728 on a 1920-wide screen; without a
    // screen the full width is used.
    const int room = shown ? shown->availableGeometry().width() * 9 / 10 : width;
    m_treeQueued->setMinimumSize(std::min(width, room), height);
    adjustSize();
}

void CQueuedView::OnRemove()
{
    QStringList names;
    std::vector<RemovedEntry> entries;
    for (QTreeWidgetItem* row : m_treeQueued->selectedItems()) {
        const QString name = row->data(kColumnName, kNameRole).toString();
        // Rows without a name, such as the placeholder, are skipped, so a selection holding only
        // those does nothing.
        if (name.isEmpty())
            continue;
        names.append(name);
        entries.push_back({name.toStdString(), row->data(kColumnName, kPathRole).toByteArray().toStdString(), {}, false});
    }
    if (names.isEmpty())
        return;
    const QString question = names.size() == 1
                                 ? tr("Remove %1 from the queue of %2? It will not be copied at the next HotSync.")
                                       .arg(QuotedNames(names), m_strUser)
                                 : tr("Remove these %n databases from the queue of %1? They will not be copied at "
                                      "the next HotSync.\n%2",
                                      nullptr, static_cast<int>(names.size()))
                                       .arg(m_strUser, QuotedNames(names));
    // Nothing is withdrawn unless the question is answered yes.
    if (!m_ask.AskYesNo(this, {question, tr("Remove from the queue"), MessageIcon::kWarning, {}}))
        return;
    // The folder aide deletes its copy: its bytes are kept now, so that Undo can queue it again.
    for (RemovedEntry& entry : entries) {
        QFile file(AideText(entry.path));
        // A file larger than 64 MiB, or one that cannot be opened, keeps no bytes and stays marked
        // unread; a missing file has size 0 but fails to open.
        if (file.size() <= kMaxKeptBytes && file.open(QIODevice::ReadOnly)) {
            entry.bytes = file.readAll();
            // `read` is true only when readAll ended without an error, so a partly read file is
            // never recreated from its bytes.
            entry.read = file.error() == QFileDevice::NoError;
        }
    }
    const WithdrawResult result = WithdrawFor(m_aide, m_strUser, names);
    Refresh();
    std::vector<RemovedEntry> removed;
    QStringList removedNames;
    // Only entries the aide reports as withdrawn are kept for Undo. They are matched by database
    // name and taken once each, even if the result names one twice.
    for (const QueuedFile& file : result.withdrawn) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&file](const RemovedEntry& entry) {
            return entry.databaseName == file.databaseName;
        });
        if (found == entries.end() || std::any_of(removed.begin(), removed.end(), [&file](const RemovedEntry& entry) {
                return entry.databaseName == file.databaseName;
            }))
            continue;
        removed.push_back(*found);
        removedNames.append(QString::fromStdString(file.databaseName));
    }
    // A Remove that withdrew nothing adds no group, so Undo is never offered for an empty step.
    if (!removed.empty()) {
        m_removed.push_back(std::move(removed));
        m_labelDone->setText(tr("Removed %1 from the queue.").arg(QuotedNames(removedNames)));
        m_labelDone->show();
    }
    // ShowUndo runs here too, so the button stays in step with m_removed.
    ShowUndo();
    // A partial failure is told after the list and the Undo button are already updated.
    if (!result.problem.empty())
        m_ask.Tell(this, {tr("Not every entry could be withdrawn:\n%1").arg(AideText(result.problem)),
                          ApplicationCaption(), MessageIcon::kError, {}});
}

void CQueuedView::OnUndo()
{
    if (m_removed.empty())
        return;
    // The latest group is taken off before it is put back, so entries that fail to go back are not
    // offered for Undo again.
    const std::vector<RemovedEntry> entries = std::move(m_removed.back());
    m_removed.pop_back();
    const QStringList failures = PutBack(entries);
    Refresh();
    QStringList names;
    for (const RemovedEntry& entry : entries)
        names.append(QString::fromStdString(entry.databaseName));
    // When anything failed, a general line replaces the list of names, and the failure reasons go
    // with the error message below.
    m_labelDone->setText(failures.isEmpty() ? tr("Put %1 back in the queue.").arg(QuotedNames(names))
                                            : tr("Not every database could be put back in the queue."));
    ShowUndo();
    if (!failures.isEmpty())
        m_ask.Tell(this, {tr("Not every database could be put back in the queue of %1.").arg(m_strUser),
                          ApplicationCaption(), MessageIcon::kError, failures});
}

void CQueuedView::ShowUndo()
{
    m_btnUndo->setVisible(!m_removed.empty());
    m_btnUndo->setEnabled(!m_removed.empty());
}

QStringList CQueuedView::PutBack(const std::vector<RemovedEntry>& entries)
{
    QStringList failures;
    // The temporary folder and anything left in it go away when PutBack returns; each copy is also
    // deleted right after it is queued.
    QTemporaryDir copies;
    // The user name is encoded as the file system encodes names, for the aide's byte-string call.
    const std::string user = QFile::encodeName(m_strUser).toStdString();
    int copyNumber = 0;
    for (const RemovedEntry& entry : entries) {
        const QString name = QString::fromStdString(entry.databaseName);
        QueueResult queued;
        // A file still at its path is queued from there, so no copy is needed.
        if (QFile::exists(AideText(entry.path))) {
            queued = m_aide.Queue(user, entry.path);
        } else if (!entry.read) {
            failures.append(tr("%1: its file could not be read before it was removed").arg(name));
            continue;
        } else {
            // The aide names its copy after the database inside, whatever this file is called.
            const QString copyPath = copies.filePath(QStringLiteral("undo-%1.pdb").arg(++copyNumber));
            QFile copy(copyPath);
            // The copy counts only if the folder exists and every byte was written and flushed;
            // otherwise the reason comes from the folder, or else from the file.
            if (!copies.isValid() || !copy.open(QIODevice::WriteOnly) || copy.write(entry.bytes) != entry.bytes.size() ||
                !copy.flush()) {
                failures.append(tr("%1: %2").arg(name, copies.isValid() ? copy.errorString() : copies.errorString()));
                continue;
            }
            copy.close();
            queued = QueueFileFor(m_aide, m_strUser, copyPath);
            QFile::remove(copyPath);
        }
        // Both ways of queueing end here, so a failure of either is listed with the aide's reason.
        if (!queued.queued)
            failures.append(tr("%1: %2").arg(name, AideText(queued.FailureText())));
    }
    return failures;
}
