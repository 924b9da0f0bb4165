#include <vector>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/dialog_harness.h"
#include "app/message_box.h"
#include "app/queued_view.h"
#include "convert/palm_database.h"
#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"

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

QStringList RowNames(const QListWidget& list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names.append(list.item(i)->data(Qt::UserRole).toString());
    return names;
}

}  // namespace

class QueuedViewTest : public QObject {
    Q_OBJECT

private slots:
    // The window lists only the chosen user's queue; Remove withdraws the selected entry:
    // its copy leaves the HotSync folder, the list is read again, the other user's queue
    // and the unselected entry stay.
    void removeWithdrawsTheSelectedEntry()
    {
        CRecordingAsk ask;
        QTemporaryDir hotSync;
        QVERIFY(hotSync.isValid());
        const QDir root(hotSync.path());
        QVERIFY(root.mkpath(QStringLiteral("Ann")) && root.mkpath(QStringLiteral("Carl")));
        WriteDatabase(root.filePath(QStringLiteral("Carl/Beach.pdb")), "Beach");
        WriteDatabase(root.filePath(QStringLiteral("Carl/Sea.pdb")), "Sea");
        WriteDatabase(root.filePath(QStringLiteral("Ann/Sea.pdb")), "Sea");
        const std::unique_ptr<CInstallAide> aide =
            OpenInstallAide(InstallAideChoice{InstallAideKind::kFolder, QFile::encodeName(hotSync.path()).toStdString()});

        CQueuedView view(*aide, QStringLiteral("Carl"), ask);
        auto* list = view.findChild<QListWidget*>(QStringLiteral("queuedList"));
        auto* remove = view.findChild<QPushButton*>(QStringLiteral("removeQueued"));
        QVERIFY(list != nullptr && remove != nullptr);
        QCOMPARE(RowNames(*list), (QStringList{"Beach", "Sea"}));
        QVERIFY(list->item(1)->text().contains(QDir::toNativeSeparators(root.filePath(QStringLiteral("Carl/Sea.pdb")))));
        QVERIFY(!remove->isEnabled());

        list->item(1)->setSelected(true);
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("Carl/Sea.pdb"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("Carl/Beach.pdb"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("Ann/Sea.pdb"))));
        QCOMPARE(RowNames(*list), QStringList{"Beach"});
        QVERIFY(!remove->isEnabled());

        // The last entry withdrawn leaves a list that says so and offers nothing to remove.
        list->item(0)->setSelected(true);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(QDir(root.filePath(QStringLiteral("Carl"))).entryList(QDir::Files), QStringList{});
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Nothing is queued."));
        // Remove on that line withdraws nothing and asks nothing.
        list->item(0)->setSelected(true);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QVERIFY(ask.shown.empty());
        QVERIFY(ask.asked.empty());
    }
};

QTEST_MAIN(QueuedViewTest)
#include "queued_view_test.moc"
