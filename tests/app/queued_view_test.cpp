#include <cstdint>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/dialog_harness.h"
#include "app/message_box.h"
#include "app/queued_view.h"
#include "convert/conversion.h"
#include "convert/palm_database.h"
#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"
#include "hotsync/jpilot_install_aide.h"
#include "image/image_object.h"

namespace {

// A file that starts like a database of that name: the folder aide reads the name from the header.
void WriteDatabase(const QString& path, const QByteArray& databaseName)
{
    QByteArray header(kDatabaseHeaderBytes, '\0');
    header.replace(0, databaseName.size(), databaseName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(header), header.size());
}

// A real image database titled `title`, made by the engine from a 32 x 16 picture whose left
// half is black and right half white: its row's picture must show the halves.
QByteArray MakeImageDatabase(const std::string& title)
{
    CImageObject picture;
    picture.Create(32, 16, 8, 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            picture.SetIndex(x, y, x < 16 ? 0 : 255);
    ConvertOptions options;
    options.halftone = Halftone::kNone;
    options.title = title;
    const Result<std::vector<std::uint8_t>> database = ConvertPicture(picture, options, 1700000000);
    if (!database)
        return {};
    return QByteArray(reinterpret_cast<const char*>(database.Value().data()),
                      static_cast<qsizetype>(database.Value().size()));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList RowNames(const QTreeWidget& list)
{
    QStringList names;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        names.append(list.topLevelItem(i)->data(0, Qt::UserRole).toString());
    return names;
}

// A HotSync folder with users Ann and Carl, and the folder aide on it.
struct HotSyncFolder {
    QTemporaryDir folder;
    QDir root{folder.path()};
    std::unique_ptr<CInstallAide> aide;

    HotSyncFolder()
    {
        root.mkpath(QStringLiteral("Ann"));
        root.mkpath(QStringLiteral("Carl"));
    }
    QString Path(const QString& relative) const { return root.filePath(relative); }
    // Opened once the users' files are there.
    CInstallAide& Aide()
    {
        aide = OpenInstallAide(InstallAideChoice{InstallAideKind::kFolder, QFile::encodeName(folder.path()).toStdString()});
        return *aide;
    }
};

// The view's parts, found by their object names.
struct ViewParts {
    QTreeWidget* list = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* undo = nullptr;
    QLabel* done = nullptr;

    explicit ViewParts(const CQueuedView& view)
        : list(view.findChild<QTreeWidget*>(QStringLiteral("queuedList"))),
          remove(view.findChild<QPushButton*>(QStringLiteral("removeQueued"))),
          undo(view.findChild<QPushButton*>(QStringLiteral("undoRemove"))),
          done(view.findChild<QLabel*>(QStringLiteral("queuedDone")))
    {
    }
    [[nodiscard]] bool Found() const { return list && remove && undo && done; }
    void Select(const QString& name) const
    {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->data(0, Qt::UserRole).toString() == name)
                list->topLevelItem(i)->setSelected(true);
    }
};

}  // namespace

class QueuedViewTest : public QObject {
    Q_OBJECT

private slots:
    // The window lists only the chosen user's queue; Remove, answered Yes, withdraws the
    // selected entry: its copy leaves the HotSync folder, the list is read again, the other
    // user's queue and the unselected entry stay.
    void removeWithdrawsTheSelectedEntry()
    {
        CRecordingAsk ask;
        ask.answer = [](const MessageBoxRequest&) { return true; };
        HotSyncFolder hotSync;
        QVERIFY(hotSync.folder.isValid());
        WriteDatabase(hotSync.Path(QStringLiteral("Carl/Beach.pdb")), "Beach");
        WriteDatabase(hotSync.Path(QStringLiteral("Carl/Sea.pdb")), "Sea");
        WriteDatabase(hotSync.Path(QStringLiteral("Ann/Sea.pdb")), "Sea");

        CQueuedView view(hotSync.Aide(), QStringLiteral("Carl"), ask);
        const ViewParts parts(view);
        QVERIFY(parts.Found());
        QCOMPARE(RowNames(*parts.list), (QStringList{"Beach", "Sea"}));
        QVERIFY(parts.list->topLevelItem(1)->toolTip(0).contains(
            QDir::toNativeSeparators(hotSync.Path(QStringLiteral("Carl/Sea.pdb")))));
        QVERIFY(!parts.remove->isEnabled());

        parts.list->topLevelItem(1)->setSelected(true);
        QVERIFY(parts.remove->isEnabled());
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QVERIFY(!QFile::exists(hotSync.Path(QStringLiteral("Carl/Sea.pdb"))));
        QVERIFY(QFile::exists(hotSync.Path(QStringLiteral("Carl/Beach.pdb"))));
        QVERIFY(QFile::exists(hotSync.Path(QStringLiteral("Ann/Sea.pdb"))));
        QCOMPARE(RowNames(*parts.list), QStringList{"Beach"});
        QVERIFY(!parts.remove->isEnabled());

        // The last entry withdrawn leaves a list that says so and offers nothing to remove.
        parts.list->topLevelItem(0)->setSelected(true);
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(QDir(hotSync.Path(QStringLiteral("Carl"))).entryList(QDir::Files), QStringList{});
        QCOMPARE(parts.list->topLevelItemCount(), 1);
        QCOMPARE(parts.list->topLevelItem(0)->text(0), QStringLiteral("Nothing is queued."));
        // Remove on that line withdraws nothing and asks nothing.
        const std::size_t questions = ask.asked.size();
        parts.list->topLevelItem(0)->setSelected(true);
        QVERIFY(!parts.remove->isEnabled());
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(parts.list->topLevelItemCount(), 1);
        QCOMPARE(ask.asked.size(), questions);
        QVERIFY(ask.shown.empty());
    }

    // Each row shows the database as the engine decodes it (the picture's dark left half and
    // light right half), its source ("-" when the queue does not know it), size and date,
    // and every column is in view without scrolling sideways.
    void eachRowShowsItsPictureSourceSizeAndDate()
    {
        CRecordingAsk ask;
        HotSyncFolder hotSync;
        QVERIFY(hotSync.folder.isValid());
        const QByteArray database = MakeImageDatabase("Holiday at the sea");
        QVERIFY(!database.isEmpty());
        WriteAll(hotSync.Path(QStringLiteral("Carl/Holiday.pdb")), database);
        WriteDatabase(hotSync.Path(QStringLiteral("Carl/Notes.pdb")), "Notes");

        CQueuedView view(hotSync.Aide(), QStringLiteral("Carl"), ask);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const ViewParts parts(view);
        QVERIFY(parts.Found());
        QCOMPARE(RowNames(*parts.list), (QStringList{"Holiday at the sea", "Notes"}));
        const QTreeWidgetItem* holiday = parts.list->topLevelItem(0);
        QCOMPARE(holiday->text(1), QStringLiteral("-"));
        QCOMPARE(holiday->text(2), QLocale().formattedDataSize(database.size()));
        const QDateTime modified = QFileInfo(hotSync.Path(QStringLiteral("Carl/Holiday.pdb"))).lastModified();
        QCOMPARE(holiday->text(3), modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")));

        const QImage picture = holiday->icon(0).pixmap(parts.list->iconSize()).toImage();
        QVERIFY(!picture.isNull());
        const int middle = picture.height() / 2;
        QVERIFY(qGray(picture.pixel(picture.width() / 2 - 4, middle)) < 64);
        QVERIFY(qGray(picture.pixel(picture.width() / 2 + 4, middle)) > 192);
        // A file the engine cannot decode is listed without a picture.
        QVERIFY(parts.list->topLevelItem(1)->icon(0).isNull());

        QVERIFY(!parts.list->horizontalScrollBar()->isVisible());
        const QHeaderView* header = parts.list->header();
        for (int c = 0; c < header->count(); ++c) {
            QVERIFY(header->sectionViewportPosition(c) + header->sectionSize(c) <= parts.list->viewport()->width());
            for (int row = 0; row < parts.list->topLevelItemCount(); ++row) {
                const QTreeWidgetItem* item = parts.list->topLevelItem(row);
                const int needed = parts.list->fontMetrics().horizontalAdvance(item->text(c));
                QVERIFY2(header->sectionSize(c) >= needed, qPrintable(item->text(c)));
            }
        }
    }

    // Remove asks first, naming the database and the user; No keeps the queue as it was.
    // Yes withdraws it and says so; Undo puts it back under its name with the same bytes,
    // the latest removal first, until nothing is left to undo.
    void removeAsksAndUndoPutsBack()
    {
        CRecordingAsk ask;
        bool yes = false;
        ask.answer = [&yes](const MessageBoxRequest&) { return yes; };
        HotSyncFolder hotSync;
        QVERIFY(hotSync.folder.isValid());
        const QByteArray beach = MakeImageDatabase("Beach");
        const QByteArray sea = MakeImageDatabase("Sea");
        QVERIFY(!beach.isEmpty() && !sea.isEmpty());
        WriteAll(hotSync.Path(QStringLiteral("Carl/Beach.pdb")), beach);
        WriteAll(hotSync.Path(QStringLiteral("Carl/Sea.pdb")), sea);

        CQueuedView view(hotSync.Aide(), QStringLiteral("Carl"), ask);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const ViewParts parts(view);
        QVERIFY(parts.Found());
        QVERIFY(parts.undo->isHidden());

        parts.Select(QStringLiteral("Sea"));
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(ask.asked.size(), std::size_t{1});
        QVERIFY(ask.asked[0].text.contains(QStringLiteral("\u201CSea\u201D")));
        QVERIFY(ask.asked[0].text.contains(QStringLiteral("Carl")));
        QCOMPARE(ReadAll(hotSync.Path(QStringLiteral("Carl/Sea.pdb"))), sea);
        QCOMPARE(RowNames(*parts.list), (QStringList{"Beach", "Sea"}));
        QVERIFY(parts.undo->isHidden());
        QVERIFY(parts.done->isHidden());

        yes = true;
        parts.Select(QStringLiteral("Sea"));
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(ask.asked.size(), std::size_t{2});
        QVERIFY(!QFile::exists(hotSync.Path(QStringLiteral("Carl/Sea.pdb"))));
        QCOMPARE(RowNames(*parts.list), QStringList{"Beach"});
        QVERIFY(parts.done->isVisible());
        QVERIFY(parts.done->text().contains(QStringLiteral("Removed \u201CSea\u201D")));
        QVERIFY(parts.undo->isVisible() && parts.undo->isEnabled());

        parts.Select(QStringLiteral("Beach"));
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(parts.list->topLevelItem(0)->text(0), QStringLiteral("Nothing is queued."));
        QVERIFY(parts.done->text().contains(QStringLiteral("Removed \u201CBeach\u201D")));

        // Undo, twice: Beach comes back first, then Sea, each with its bytes and under its name.
        QTest::mouseClick(parts.undo, Qt::LeftButton);
        QCOMPARE(RowNames(*parts.list), QStringList{"Beach"});
        QCOMPARE(ReadAll(hotSync.Path(QStringLiteral("Carl/Beach.pdb"))), beach);
        QVERIFY(parts.done->text().contains(QStringLiteral("\u201CBeach\u201D back")));
        QVERIFY(parts.undo->isVisible());
        QTest::mouseClick(parts.undo, Qt::LeftButton);
        QCOMPARE(RowNames(*parts.list), (QStringList{"Beach", "Sea"}));
        QCOMPARE(ReadAll(hotSync.Path(QStringLiteral("Carl/Sea.pdb"))), sea);
        QVERIFY(parts.undo->isHidden());
        // Only the two databases are in the folder: no copy made for the Undo stays behind.
        QCOMPARE(QDir(hotSync.Path(QStringLiteral("Carl"))).entryList(QDir::Files),
                 (QStringList{"Beach.pdb", "Sea.pdb"}));
        QVERIFY(ask.shown.empty());
    }

    // Several entries removed at once are asked about and put back together.
    void severalRemovedAtOnceComeBackTogether()
    {
        CRecordingAsk ask;
        ask.answer = [](const MessageBoxRequest&) { return true; };
        HotSyncFolder hotSync;
        QVERIFY(hotSync.folder.isValid());
        const QStringList names{"Beach", "Dunes", "Sea"};
        for (const QString& name : names)
            WriteAll(hotSync.Path(QStringLiteral("Carl/%1.pdb").arg(name)), MakeImageDatabase(name.toStdString()));

        CQueuedView view(hotSync.Aide(), QStringLiteral("Carl"), ask);
        const ViewParts parts(view);
        QVERIFY(parts.Found());
        parts.list->topLevelItem(0)->setSelected(true);
        parts.list->topLevelItem(2)->setSelected(true);
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(ask.asked.size(), std::size_t{1});
        QVERIFY(ask.asked[0].text.contains(QStringLiteral("\u201CBeach\u201D, \u201CSea\u201D")));
        QCOMPARE(RowNames(*parts.list), QStringList{"Dunes"});
        QVERIFY(parts.done->text().contains(QStringLiteral("\u201CBeach\u201D, \u201CSea\u201D")));
        QTest::mouseClick(parts.undo, Qt::LeftButton);
        QCOMPARE(RowNames(*parts.list), names);
        QVERIFY(ask.shown.empty());
    }

    // J-Pilot's queue is a list of paths: Remove drops the line and leaves the file where it
    // is, and Undo lists that same file again.
    void undoListsAJPilotFileAgain()
    {
        CRecordingAsk ask;
        ask.answer = [](const MessageBoxRequest&) { return true; };
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QDir root(home.path());
        QVERIFY(root.mkpath(QStringLiteral(".jpilot")));
        const QString picture = root.filePath(QStringLiteral("Sea.pdb"));
        const QByteArray sea = MakeImageDatabase("Sea");
        WriteAll(picture, sea);
        WriteAll(root.filePath(QStringLiteral(".jpilot/jpilot.install")), QFile::encodeName(picture) + '\n');
        const std::unique_ptr<CInstallAide> aide =
            OpenJpilotInstallAide(QFile::encodeName(root.filePath(QStringLiteral(".jpilot"))).toStdString());
        QCOMPARE(aide->GetUserCount(), 1);
        const QString user = QString::fromStdString(aide->GetUserName(0));

        CQueuedView view(*aide, user, ask);
        const ViewParts parts(view);
        QVERIFY(parts.Found());
        QCOMPARE(RowNames(*parts.list), QStringList{"Sea"});
        parts.Select(QStringLiteral("Sea"));
        QTest::mouseClick(parts.remove, Qt::LeftButton);
        QCOMPARE(parts.list->topLevelItem(0)->text(0), QStringLiteral("Nothing is queued."));
        QCOMPARE(ReadAll(picture), sea);
        QTest::mouseClick(parts.undo, Qt::LeftButton);
        QCOMPARE(RowNames(*parts.list), QStringList{"Sea"});
        QVERIFY(parts.list->topLevelItem(0)->toolTip(0).contains(QDir::toNativeSeparators(picture)));
        QVERIFY(ask.shown.empty());
    }
};

QTEST_MAIN(QueuedViewTest)
#include "queued_view_test.moc"
