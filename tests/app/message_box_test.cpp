#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/message_box.h"

// The report of a batch: its list of failures must be readable whole and copyable.
class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    // A list of long paths widens the window to its longest line, while a short list keeps
    // the usual width and a line longer than the screen never widens it past the screen.
    void theReportIsAsWideAsItsLongestLineUpToTheScreen()
    {
        // Longer than the usual width, shorter than the screen, whatever the font.
        const QFontMetrics metrics(QApplication::font());
        const int screenWidth = QApplication::primaryScreen()->availableGeometry().width();
        QString longPath = QStringLiteral("/home/someone/Pictures/");
        while (metrics.horizontalAdvance(longPath) < screenWidth * 6 / 10)
            longPath += QStringLiteral("folder/");
        longPath += QStringLiteral("a picture.jpg: not a picture");
        QVERIFY(metrics.horizontalAdvance(longPath) > metrics.averageCharWidth() * 72);
        const QString hugePath = QStringLiteral("/") + QString(2000, QLatin1Char('x')) + QStringLiteral(".png: gone");

        const auto shownWidth = [](const QStringList& details) {
            const std::unique_ptr<QDialog> box = MakeReportBox(nullptr, QStringLiteral("1 of 2 written."), details,
                                                               QStringLiteral("Convert"));
            box->show();
            const auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("reportDetails"));
            return std::pair{box->width(), list->viewport()->width()};
        };
        const auto [shortBox, shortViewport] = shownWidth({QStringLiteral("a.png: broken")});
        const auto [longBox, longViewport] = shownWidth({QStringLiteral("a.png: broken"), longPath});
        QVERIFY2(longViewport >= metrics.horizontalAdvance(longPath),
                 qPrintable(QStringLiteral("%1 < %2").arg(longViewport).arg(metrics.horizontalAdvance(longPath))));
        QVERIFY(longBox > shortBox);
        QVERIFY(shortViewport >= metrics.averageCharWidth() * 60);

        const auto [hugeBox, hugeViewport] = shownWidth({hugePath});
        QVERIFY(hugeBox <= screenWidth);
        QVERIFY(hugeViewport < metrics.horizontalAdvance(hugePath));
    }

    // "Copy" puts every line on the clipboard, and the list itself can be selected in.
    void theListStaysCopyable()
    {
        const QStringList details{QStringLiteral("/tmp/one.png: broken"), QStringLiteral("/tmp/two.gif: refused")};
        const std::unique_ptr<QDialog> box =
            MakeReportBox(nullptr, QStringLiteral("0 of 2 written."), details, QStringLiteral("Convert"));
        const auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("reportDetails"));
        QVERIFY(list->isReadOnly());
        QVERIFY(list->textInteractionFlags() & Qt::TextSelectableByMouse);
        QApplication::clipboard()->clear();
        box->findChild<QPushButton*>(QStringLiteral("reportCopy"))->click();
        QCOMPARE(QApplication::clipboard()->text(), details.join(QLatin1Char('\n')));
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
