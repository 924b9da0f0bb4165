#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/convert_dlg.h"
#include "app/dialog_harness.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "image/image_object.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

Rgb Checker(int x, int y)
{
    return ((x / 4 + y / 4) & 1) ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

// A small 24-bit picture of black and white squares.
std::vector<std::uint8_t> SmallPicture()
{
    return MakeBmp24(20, 10, Checker);
}

// An 8-bit picture of any size, cheap to write: two colours in stripes.
std::vector<std::uint8_t> GrayPicture(int width, int height)
{
    return MakeBmp8(width, height, {{0, 0, 0}, {255, 255, 255}},
                    [](int x, int) { return static_cast<std::uint8_t>(x & 1); });
}

}  // namespace

// Every case runs with a settings store of its own, and message boxes are answered by
// the test, which records what they said.
class ConvertDlgTest : public QObject, private CDialogHarness {
    Q_OBJECT

private:
    void SetText(const char* id, const QString& text) const { Item<QLineEdit>(id)->setText(text); }
    // Clicks as a person does and waits until the work it started is over.
    void Click(const char* id) const
    {
        QTest::mouseClick(Item<QPushButton>(id), Qt::LeftButton);
        WaitIdle();
    }
    const CImageObject* PanePicture() const { return Item<CPreviewWnd>("previewPane")->GetImage(); }


    // The first line of a message: the text the converter has always shown.
    static QString FirstLine(const MessageBoxRequest& message) { return message.text.section(QLatin1Char('\n'), 0, 0); }

    // The one message shown since the last look, or a failure when there was not exactly one.
    MessageBoxRequest TheMessage()
    {
        const std::vector<MessageBoxRequest> messages = std::exchange(shown, {});
        if (messages.size() != 1) {
            QTest::qFail(qPrintable(QStringLiteral("%1 messages shown").arg(messages.size())), __FILE__, __LINE__);
            return {};
        }
        return messages.front();
    }

private slots:
    void initTestCase()
    {
        // No HotSync users, whatever this machine has set up.
        qputenv("QUILLMARK_INSTALL_AIDE", "none");
        UseOwnSettingsAndRecordMessages();
    }

    void init()
    {
        StartClean();
    }

    void cleanup() { dlg.reset(); }

    // What a screen reader announces for each control: a name of what it is for, never
    // empty, never the value a list holds, and no two alike (both buttons read "Browse...").
    void everyControlHasAnAccessibleName()
    {
        Open();
        QStringList names;
        for (const char* id : {"previewPane", "browseInput", "browseOutput", "grayScale", "compress", "size", "user",
                               "progress", "inputFile", "outputFile", "title", "gamma", "convert", "preview"}) {
            QWidget* control = Item(id);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(accessible, id);
            // A list's own name on a Unix desktop is its value, by Qt's design: a screen
            // reader takes the name set on it, which must say what it is for.
            const QString name = control->accessibleName().isEmpty() ? accessible->text(QAccessible::Name)
                                                                      : control->accessibleName();
            QVERIFY2(!name.isEmpty(), id);
            QVERIFY2(!names.contains(name), qPrintable(QStringLiteral("%1: %2").arg(id, name)));
            if (auto* list = qobject_cast<QComboBox*>(control); list && list->count() > 0)
                QVERIFY2(name != list->currentText(), id);
            names.append(name);
        }
    }

    // A title longer than a database name shows what the name will be under the box: the
    // note is shown whole, with every line it wraps to, and keeps clear of the list below.
    void theLongTitleNoteIsWholeAndClearOfTheGrayscaleList()
    {
        Open();
        Item<QLineEdit>("title")->setText(QStringLiteral("A summer evening on the harbour wall at Fernhollow"));
        QApplication::processEvents();
        dlg->layout()->activate();
        auto* note = Item<QLabel>("titleName");
        QTRY_VERIFY(note->isVisible());
        QVERIFY(!note->text().isEmpty());
        QVERIFY2(note->height() >= note->heightForWidth(note->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(note->height()).arg(note->heightForWidth(note->width()))));
        const QRect box = Item<QLineEdit>("title")->geometry();
        const QRect noteArea = note->geometry();
        const QRect list = Item<QComboBox>("grayScale")->geometry();
        QVERIFY(noteArea.top() >= box.bottom());
        QVERIFY2(noteArea.bottom() < list.top() - 2,
                 qPrintable(QStringLiteral("note ends at %1, list starts at %2").arg(noteArea.bottom()).arg(list.top())));
    }

    // The pane shows when it has the keyboard focus: a frame in the highlight colour around
    // it, gone when the focus moves on.
    void thePaneShowsAFocusMark()
    {
        Open();
        QWidget* pane = Item("previewPane");
        const QColor highlight = pane->palette().color(QPalette::Highlight);
        const auto edgeColour = [&] { return dlg->grab(pane->geometry()).toImage().pixelColor(0, pane->height() / 2); };
        QVERIFY(edgeColour() != highlight);
        pane->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pane->hasFocus());
        QCOMPARE(edgeColour(), highlight);
        Item("convert")->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!pane->hasFocus());
        QVERIFY(edgeColour() != highlight);
    }

    void firstStartShowsTheDefaults()
    {
        Open();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Quillmark 1.01"));
        QCOMPARE(Item<QComboBox>("grayScale")->currentText(), QStringLiteral("4 Grayscale"));
        QVERIFY(!Item<QRadioButton>("processNone")->isChecked());
        QVERIFY(!Item<QRadioButton>("processDither")->isChecked());
        QVERIFY(Item<QRadioButton>("processDiffusion")->isChecked());
        QCOMPARE(Item<QLineEdit>("gamma")->text(), QStringLiteral("1.2"));
        QCOMPARE(Item<QComboBox>("compress")->currentText(), QStringLiteral("RLE(Better)"));
        QVERIFY(!Item<QCheckBox>("install")->isChecked());
        for (const char* id : {"inputFile", "outputFile", "title"})
            QVERIFY(Item<QLineEdit>(id)->text().isEmpty());
        QVERIFY(Item<QLineEdit>("inputFile")->isReadOnly());
        QVERIFY(Item<QLineEdit>("outputFile")->isReadOnly());
        QVERIFY(!Item<QLineEdit>("title")->isReadOnly());
        // Nothing to install for: the user list is empty and "Auto Install" is off.
        QCOMPARE(Item<QComboBox>("user")->count(), 0);
        QVERIFY(!Item<QCheckBox>("install")->isEnabled());
        QCOMPARE(dlg->focusWidget(), Item<QLineEdit>("inputFile"));
        QVERIFY(shown.empty());
    }

    // The window opens with the size and at the place it was closed with; a first start, or
    // a window closed without having been shown, keeps nothing.
    void windowSizeAndPlaceAreRestored()
    {
        Open();
        const QSize first = dlg->size();
        Close();
        QVERIFY(Stored("Geometry").toByteArray().size() > 0);

        dlg = MakeDialog();
        QCOMPARE(dlg->size(), first);
        const QSize grown = first + QSize(137, 61);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->resize(grown);
        dlg->move(41, 53);
        QTRY_COMPARE(dlg->size(), grown);
        const QPoint place = dlg->pos();
        Close();

        Open();
        QCOMPARE(dlg->size(), grown);
        QCOMPARE(dlg->pos(), place);
        Close();

        // Never shown: what was stored stays.
        const QByteArray stored = Stored("Geometry").toByteArray();
        dlg = MakeDialog();
        dlg.reset();
        QCOMPARE(Stored("Geometry").toByteArray(), stored);
    }

    void optionsAreRestoredAfterCloseAndReopen()
    {
        Store("Install", 1);
        Open();
        QVERIFY(Item<QCheckBox>("install")->isChecked());
        Item<QComboBox>("grayScale")->setCurrentIndex(0);
        QTest::mouseClick(Item<QRadioButton>("processNone"), Qt::LeftButton);
        WaitIdle();
        SetText("gamma", QStringLiteral("0.5"));
        Item<QComboBox>("compress")->setCurrentIndex(2);
        Close();

        QCOMPARE(Stored("Install").toInt(), 1);
        QCOMPARE(Stored("GrayScale").toInt(), 0);
        QCOMPARE(Stored("Compress").toInt(), 2);
        QCOMPARE(Stored("Process").toInt(), 0);
        QCOMPARE(Stored("Gamma").toString(), QStringLiteral("0.500000"));
        // Without users nobody could be chosen: the stored user is left alone.
        QVERIFY(!Stored("User").isValid());

        Open();
        QVERIFY(Item<QCheckBox>("install")->isChecked());
        QCOMPARE(Item<QComboBox>("grayScale")->currentText(), QStringLiteral("Black/White"));
        QVERIFY(Item<QRadioButton>("processNone")->isChecked());
        QCOMPARE(Item<QLineEdit>("gamma")->text(), QStringLiteral("0.5"));
        QCOMPARE(Item<QComboBox>("compress")->currentText(), QStringLiteral("LZ77(Best)"));
        QVERIFY(shown.empty());
    }

    void storedValuesOutsideTheListsReadAsTheDefaults()
    {
        Store("GrayScale", 7);
        Store("Compress", -1);
        Store("Process", 4);  // 3 is Auto
        Store("Gamma", QStringLiteral("5.000000"));
        Open();
        QCOMPARE(Item<QComboBox>("grayScale")->currentText(), QStringLiteral("4 Grayscale"));
        QCOMPARE(Item<QComboBox>("compress")->currentText(), QStringLiteral("RLE(Better)"));
        QVERIFY(Item<QRadioButton>("processDiffusion")->isChecked());
        QCOMPARE(Item<QLineEdit>("gamma")->text(), QStringLiteral("5"));
        // The gamma is a range, not a list: it is marked refused and kept as stored; closing
        // asks nothing.
        QVERIFY(Item<QLineEdit>("gamma")->property("refused").toBool());
        Close();
        QVERIFY(shown.empty());
        QCOMPARE(Stored("Compress").toInt(), 1);
        QCOMPARE(Stored("GrayScale").toInt(), 1);
        QCOMPARE(Stored("Process").toInt(), 2);
        QCOMPARE(Stored("Gamma").toString(), QStringLiteral("5.000000"));
    }

    // A compression code outside the list once reached the record's header byte 32, and the
    // dialog reported success for a file no reader could decode.
    void aCompressionOutsideTheListWritesADecodableRecord()
    {
        Store("Compress", 5);
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("cat.bmp")));
        SetText("outputFile", QString::fromStdString(folder.Path("cat.pdb")));
        SetText("title", QStringLiteral("cat"));
        Click("convert");
        QCOMPARE(FirstLine(TheMessage()), QStringLiteral("File is converted successfully"));
        const std::vector<std::uint8_t> file = ReadBytes(folder.Path("cat.pdb"));
        PalmDatabase database;
        QCOMPARE(ReadPalmDatabase(file.data(), file.size(), database), 1);
        QCOMPARE(database.records.size(), std::size_t{1});
        const std::vector<std::uint8_t>& record = database.records[0].data;
        QVERIFY(record.size() > 58);
        QVERIFY(record[32] <= 2);
        ImageRecord image;
        QCOMPARE(DecodeImageRecord(record.data(), record.size(), image), 1);
    }

    // A command checks the gamma, then the title: a refused value stops it with its message
    // and the focus in that box. Closing checks nothing and keeps what every control shows,
    // but a refused gamma keeps the stored one.
    void commandsStopAtTheFirstRefusal_data()
    {
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("focus");  // the refused field; "" when none is
        QTest::addColumn<QString>("savedGamma");
        const QString fine = QStringLiteral("cat");
        QTest::newRow("gamma not a number") << "abc" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma empty") << "" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma too high") << "2.01" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma too low") << "0.19" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma not a finite number") << "nan" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma with a decimal comma") << "1,5" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma with trailing words") << "1.5x" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma beyond a float") << "1e39" << fine << "gamma" << "1.200000";
        QTest::newRow("gamma with an exponent") << "2e0" << fine << "gamma" << "1.200000";
        QTest::newRow("a refused gamma comes before a long title") << "abc" << QString(64, 'x') << "gamma"
                                                                   << "1.200000";
        QTest::newRow("title too long") << "0.5" << QString(64, 'x') << "title" << "0.500000";
        QTest::newRow("lowest gamma, 63 characters") << "0.2" << QString(63, 'x') << "" << "0.200000";
        QTest::newRow("highest gamma") << " 2.0 " << fine << "" << "2.000000";
    }

    void commandsStopAtTheFirstRefusal()
    {
        QFETCH(QString, gamma);
        QFETCH(QString, title);
        QFETCH(QString, focus);
        QFETCH(QString, savedGamma);
        Open();
        Item<QComboBox>("compress")->setCurrentIndex(0);
        SetText("gamma", gamma);
        QTest::mouseClick(Item<QRadioButton>("processDither"), Qt::LeftButton);
        WaitIdle();
        Item<QLineEdit>("title")->setMaxLength(64);
        Item<QLineEdit>("title")->setText(title);
        Item<QComboBox>("grayScale")->setCurrentIndex(2);

        // "&Preview" stops at a refusal: its message, the focus in that control, no preview.
        // Past every field, it asks for the picture that was never chosen.
        Click("preview");
        const MessageBoxRequest message = TheMessage();
        if (!focus.isEmpty()) {
            // The box is titled by the field it is about, not cut to "Q... rk".
            QCOMPARE(message.caption, focus == "gamma" ? QStringLiteral("Gamma") : QStringLiteral("Title"));
            QCOMPARE(message.icon, MessageIcon::kWarning);
            QCOMPARE(dlg->focusWidget(), Item(focus.toLatin1().constData()));
            if (focus == "gamma")
                QCOMPARE(message.text, QStringLiteral("Please enter a number from 0.2 to 2.0."));
        } else {
            QCOMPARE(message.text, QStringLiteral("Choose a picture first"));
        }
        QCOMPARE(PanePicture(), nullptr);

        // Closing asks nothing and saves what the controls show.
        Close();
        QVERIFY(shown.empty());
        QCOMPARE(Stored("Compress").toInt(), 0);
        QCOMPARE(Stored("Gamma").toString(), savedGamma);
        QCOMPARE(Stored("Process").toInt(), 1);
        QCOMPARE(Stored("GrayScale").toInt(), 2);
    }

    void theTitleBoxTakesNoMoreThan63Characters()
    {
        Open();
        QLineEdit* title = Item<QLineEdit>("title");
        title->setFocus();
        QTest::keyClicks(title, QString(70, 'a'));
        QCOMPARE(title->text().size(), 63);
    }

    // A long file name proposes a title cut to 63 characters (the engine's title rule); a
    // longer title put in from outside is shown whole, not cut behind the person's back, and
    // refused when used, with the fields after it left as they were.
    void aLongTitleIsShownWholeAndRefused()
    {
        TempDir folder;
        const QString name = QString(70, 'n');
        WriteBytes(folder.Path(name.toStdString() + ".bmp"), SmallPicture());
        Open();
        QCOMPARE(ChooseAndWait(QString::fromStdString(folder.Path(name.toStdString() + ".bmp"))), 1);
        QLineEdit* title = Item<QLineEdit>("title");
        QCOMPARE(title->text(), QString(63, 'n'));
        title->setMaxLength(70);
        title->setText(name);
        QTest::mouseClick(Item<QRadioButton>("processNone"), Qt::LeftButton);
        WaitIdle();
        Item<QComboBox>("grayScale")->setCurrentIndex(2);
        Click("preview");
        const MessageBoxRequest message = TheMessage();
        QCOMPARE(message.text, QStringLiteral("Please enter no more than 63 characters."));
        QCOMPARE(dlg->focusWidget(), title);
        QCOMPARE(title->text(), name);

        // Shortened, it goes through, and typing stops at 63 characters again.
        title->setText(QStringLiteral("ab"));
        title->end(false);
        QTest::keyClicks(title, QString(70, 'c'));
        QCOMPARE(title->text().size(), 63);
        Click("preview");
        QVERIFY(shown.empty());
        QVERIFY(PanePicture());
        Close();
        QCOMPARE(Stored("Process").toInt(), 0);
        QCOMPARE(Stored("GrayScale").toInt(), 2);
    }

    // A title that trims to nothing would give the database no name: Convert refuses it at
    // the box and writes nothing.
    void aBlankTitleIsRefused()
    {
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("cat.bmp")));
        SetText("outputFile", QString::fromStdString(folder.Path("cat.pdb")));
        for (const QString& title : {QString(), QStringLiteral("   "), QStringLiteral("\t ")}) {
            shown.clear();
            SetText("title", title);
            Click("convert");
            QCOMPARE(TheMessage().text, QString::fromUtf8(kEnterTitleText));
            QCOMPARE(dlg->focusWidget(), Item("title"));
            QVERIFY(!QFile::exists(QString::fromStdString(folder.Path("cat.pdb"))));
        }
    }

    // Past 31 characters the hint under the title names the database the title makes: its
    // first 31 characters, counted as characters, not bytes.
    void theTitleHintShowsTheDatabaseName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");  // empty: no hint
        const QString letters31 = QString(31, QLatin1Char('a'));
        const QString accents31 = QString(31, QChar(0x00e9));
        QTest::newRow("31 letters") << letters31 << QString();
        QTest::newRow("32 letters") << letters31 + QLatin1Char('b') << letters31;
        QTest::newRow("31 accented") << accents31 << QString();
        QTest::newRow("40 accented") << accents31 + QString(9, QChar(0x00fc)) << accents31;
    }

    void theTitleHintShowsTheDatabaseName()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        Open();
        SetText("title", title);
        auto* hint = Item<QLabel>("titleName");
        QCOMPARE(hint->isVisible(), !name.isEmpty());
        if (!name.isEmpty())
            QCOMPARE(hint->text(), QStringLiteral("Database name: \"") + name + QStringLiteral("\" (") +
                                       QString::fromUtf8(kDatabaseNameRuleText) + QLatin1Char(')'));
        SetText("title", QStringLiteral("short"));
        QVERIFY(!hint->isVisible());
    }

    void convertWritesTheFileAndSaysSo()
    {
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("cat.bmp")));
        SetText("outputFile", QString::fromStdString(folder.Path("cat.pdb")));
        SetText("title", QStringLiteral("cat"));
        // This small picture is larger compressed: with RLE the message says it was stored
        // uncompressed, with None it has nothing to say.
        Item<QComboBox>("compress")->setCurrentIndex(1);
        Click("convert");
        QCOMPARE(TheMessage().text, QStringLiteral("File is converted successfully\nWritten to ") +
                                        QString::fromStdString(folder.Path("cat.pdb")) +
                                        QStringLiteral(" (stored uncompressed: smaller)"));
        Item<QComboBox>("compress")->setCurrentIndex(0);
        Click("convert");
        const MessageBoxRequest message = TheMessage();
        // The second line names the file written.
        QCOMPARE(message.text, QStringLiteral("File is converted successfully\nWritten to ") +
                                   QString::fromStdString(folder.Path("cat.pdb")));
        QCOMPARE(message.caption, QStringLiteral("Convert"));
        QCOMPARE(message.icon, MessageIcon::kInformation);
        const std::vector<std::uint8_t> database = ReadBytes(folder.Path("cat.pdb"));
        QVERIFY(database.size() > 78 + 58);
        QCOMPARE(std::string(database.begin(), database.begin() + 4), std::string("cat\0", 4));
    }

    void enterConverts()
    {
        Open();
        QLineEdit* title = Item<QLineEdit>("title");
        title->setFocus();
        QTest::keyClick(title, Qt::Key_Return);
        WaitIdle();
        QCOMPARE(TheMessage().text, QStringLiteral("Choose a picture first"));
    }

    void inputsThatDoNotLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bmpInside");
        QTest::newRow("no input") << "" << false;
        QTest::newRow("last extension not a picture's") << "photo.bmp.bak" << true;
        QTest::newRow("no extension") << "photo" << true;
        QTest::newRow("dot in the folder only") << "my.dir/photo" << true;
        QTest::newRow("unknown extension") << "photo.tif" << true;
        QTest::newRow("missing file") << "absent.bmp" << false;
        QTest::newRow("not a picture") << "broken.bmp" << false;
    }

    void inputsThatDoNotLoad()
    {
        QFETCH(QString, name);
        QFETCH(bool, bmpInside);
        TempDir folder;
        QDir(QString::fromStdString(folder.Root().string())).mkpath(QStringLiteral("my.dir"));
        const QString input = name.isEmpty() ? QString() : QString::fromStdString(folder.Path(name.toStdString()));
        if (bmpInside)
            WriteBytes(input.toStdString(), SmallPicture());
        else if (name == "broken.bmp")
            WriteBytes(input.toStdString(), {'B', 'M', 1, 2, 3});
        Open();
        SetText("inputFile", input);
        SetText("outputFile", QString::fromStdString(folder.Path("out.pdb")));

        // Without a picture both commands ask for one. With one that does not load, the
        // preview quietly shows nothing; the conversion says why it did nothing, naming the
        // file on the second line.
        Click("preview");
        if (input.isEmpty())
            QCOMPARE(TheMessage().text, QStringLiteral("Choose a picture first"));
        QVERIFY(shown.empty());
        QCOMPARE(PanePicture(), nullptr);
        Click("convert");
        const MessageBoxRequest message = TheMessage();
        if (input.isEmpty()) {
            QCOMPARE(message.text, QStringLiteral("Choose a picture first"));
        } else {
            const QStringList lines = message.text.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0], QStringLiteral("Fail to open the input file"));
            QVERIFY2(lines[1].startsWith(input + QStringLiteral(": ")), qPrintable(lines[1]));
        }
        QCOMPARE(message.caption, QStringLiteral("Error"));
        QCOMPARE(message.icon, MessageIcon::kError);
        QVERIFY(!QFile::exists(QString::fromStdString(folder.Path("out.pdb"))));
    }

    void extensionsInCapitalsLoad()
    {
        TempDir folder;
        WriteBytes(folder.Path("PIC.BMP"), SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("PIC.BMP")));
        SetText("outputFile", QString::fromStdString(folder.Path("pic.pdb")));
        SetText("title", QStringLiteral("pic"));
        Click("convert");
        QCOMPARE(FirstLine(TheMessage()), QStringLiteral("File is converted successfully"));
    }

    void aFileThatCannotBeWrittenIsReported()
    {
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("cat.bmp")));
        SetText("outputFile", QString::fromStdString(folder.Path("missing/cat.pdb")));
        SetText("title", QStringLiteral("cat"));
        Click("convert");
        const MessageBoxRequest message = TheMessage();
        // The system's reason follows on the second line.
        QCOMPARE(message.text, QStringLiteral("Fail to write the output file\n") +
                                   QString::fromLocal8Bit(std::strerror(ENOENT)));
        QCOMPARE(message.caption, QStringLiteral("Error"));
        QCOMPARE(message.icon, MessageIcon::kError);
    }

    void sizeGuard_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("written");
        QTest::newRow("130813 pixels") << 509 << true;
        QTest::newRow("131070 pixels") << 510 << false;
    }

    void sizeGuard()
    {
        QFETCH(int, height);
        QFETCH(bool, written);
        TempDir folder;
        WriteBytes(folder.Path("tall.bmp"), GrayPicture(257, height));
        const QString output = QString::fromStdString(folder.Path("tall.pdb"));
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("tall.bmp")));
        SetText("outputFile", output);
        SetText("title", QStringLiteral("tall"));
        Click("convert");
        const MessageBoxRequest message = TheMessage();
        // Too large at its original size: the message points to the fit sizes.
        QCOMPARE(FirstLine(message), written ? QStringLiteral("File is converted successfully")
                                             : QStringLiteral("File size too large."));
        if (!written)
            QCOMPARE(message.text, QString::fromUtf8(kTooLargeChooseFitText));
        QCOMPARE(message.icon, written ? MessageIcon::kInformation : MessageIcon::kError);
        QCOMPARE(QFile::exists(output), written);

        // The preview refuses what Convert refuses, with the same message.
        Click("preview");
        if (written) {
            QVERIFY(shown.empty());
            QVERIFY(PanePicture());
            QCOMPARE(PanePicture()->GetWidth(), 257);
            QCOMPARE(PanePicture()->GetHeight(), height);
        } else {
            QCOMPARE(TheMessage().text, QString::fromUtf8(kTooLargeChooseFitText));
            QCOMPARE(PanePicture(), nullptr);
        }
    }

    void theInputIsReadOncePerChosenFile()
    {
        TempDir folder;
        const std::string input = folder.Path("cat.bmp");
        const QString output = QString::fromStdString(folder.Path("cat.pdb"));
        WriteBytes(input, SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(input));
        SetText("outputFile", output);
        SetText("title", QStringLiteral("cat"));
        Click("convert");
        QCOMPARE(FirstLine(TheMessage()), QStringLiteral("File is converted successfully"));
        const std::vector<std::uint8_t> first = ReadBytes(output.toStdString());

        // The picture is kept: a broken file and other options change nothing but the result.
        WriteBytes(input, {'B', 'M'});
        QVERIFY(QFile::remove(output));
        Item<QComboBox>("grayScale")->setCurrentIndex(2);
        Click("convert");
        QCOMPARE(FirstLine(TheMessage()), QStringLiteral("File is converted successfully"));
        QVERIFY(QFile::exists(output));
        QVERIFY(ReadBytes(output.toStdString()) != first);
        Click("preview");
        QVERIFY(PanePicture());
        QCOMPARE(PanePicture()->GetWidth(), 20);
    }

    void previewShowsTheConvertedLevels()
    {
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), SmallPicture());
        Open();
        SetText("inputFile", QString::fromStdString(folder.Path("cat.bmp")));
        Item<QComboBox>("grayScale")->setCurrentIndex(0);
        QTest::mouseClick(Item<QRadioButton>("processNone"), Qt::LeftButton);
        WaitIdle();
        SetText("gamma", QStringLiteral("1"));
        Click("preview");
        const CImageObject* preview = PanePicture();
        QVERIFY(preview);
        // At Black/White white shows as 255 and black as 0, as on the handheld; the top-left
        // square is black.
        std::uint8_t red = 1, green = 1, blue = 1;
        QVERIFY(preview->GetRGB(0, 9, red, green, blue));
        QCOMPARE(int(red), 0);
        QVERIFY(preview->GetRGB(4, 9, red, green, blue));
        QCOMPARE(int(red), 255);
        QCOMPARE(int(green), 255);
        QCOMPARE(int(blue), 255);

        // Another preview replaces it: 16 levels show white as 255 too.
        Item<QComboBox>("grayScale")->setCurrentIndex(2);
        Click("preview");
        QVERIFY(PanePicture());
        QVERIFY(PanePicture() != preview);
        QVERIFY(PanePicture()->GetRGB(4, 9, red, green, blue));
        QCOMPARE(int(red), 255);
        QVERIFY(shown.empty());
    }

    void engineMessagesBecomeMessageBoxes()
    {
        InstallEngineMessageHook(ask);
        CImageObject picture;
        picture.Create(2, 2, 8, -1);
        const std::uint8_t triples[6] = {0, 0, 0, 255, 255, 255};
        QVERIFY(picture.SetPaletteTriples(2, triples));
        QVERIFY(shown.empty());
        QVERIFY(picture.SetPaletteTriples(2, triples));
        const MessageBoxRequest message = TheMessage();
        QCOMPARE(message.text, QStringLiteral("CImageImpl::imagePalette already exists!"));
        QCOMPARE(message.caption, QStringLiteral("Quillmark"));
    }

    void windowHasItsIconAndCanBeResized()
    {
        Open();
        const QList<QSize> sizes = dlg->windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
        QVERIFY(!(dlg->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dlg->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(dlg->maximumSize().width() > dlg->minimumSize().width());
        QVERIFY(dlg->maximumSize().height() > dlg->minimumSize().height());
    }

    // Every caption and button carries a mnemonic of its own, and Alt with a caption's letter
    // goes to the control it names.
    void everyControlHasItsOwnMnemonic_data()
    {
        QTest::addColumn<QChar>("letter");
        QTest::addColumn<QString>("control");
        for (const auto& [letter, control] : std::vector<std::pair<char, const char*>>{
                 {'i', "inputFile"}, {'o', "outputFile"}, {'t', "title"}, {'g', "grayScale"},
                 {'a', "gamma"}, {'m', "compress"}, {'u', "user"}, {'z', "size"}})
            QTest::newRow(control) << QChar::fromLatin1(letter) << QString::fromLatin1(control);
    }

    void everyControlHasItsOwnMnemonic()
    {
        QFETCH(QChar, letter);
        QFETCH(QString, control);
        Open();
        std::vector<QChar> letters;
        const auto take = [&letters](const QWidget* widget, const QString& text) {
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(widget->objectName() + ": " + text));
            letters.push_back(text.at(at + 1).toLower());
        };
        for (const QAbstractButton* button : dlg->findChildren<QAbstractButton*>())
            take(button, button->text());
        std::vector<QWidget*> named;
        for (const QLabel* label : dlg->findChildren<QLabel*>()) {
            if (label->buddy()) {
                take(label, label->text());
                named.push_back(label->buddy());
            }
        }
        std::vector<QChar> unique = letters;
        std::sort(unique.begin(), unique.end());
        QVERIFY(std::adjacent_find(unique.begin(), unique.end()) == unique.end());
        for (QWidget* field : dlg->findChildren<QWidget*>()) {
            if ((qobject_cast<QLineEdit*>(field) && field->parentWidget() == dlg.get()) ||
                qobject_cast<QComboBox*>(field)) {
                QVERIFY2(std::find(named.begin(), named.end(), field) != named.end(), qPrintable(field->objectName()));
            }
        }

        Item("convert")->setFocus();
        Item<QComboBox>("user")->setEnabled(true);
        QTest::keyClick(dlg.get(), letter.toLatin1(), Qt::AltModifier);
        QTRY_COMPARE(dlg->focusWidget(), Item(qPrintable(control)));
    }

    // The inputs, the settings, Preview, the pane, Size, Convert: the order they are laid out.
    void tabOrderFollowsTheLayout()
    {
        Open();
        const std::vector<QString> expected = {"inputFile", "browseInput", "outputFile", "browseOutput",
                                               "title", "grayScale", "processNone", "processDither",
                                               "processDiffusion", "gamma", "compress", "install",
                                               "user", "preview", "previewPane", "size", "convert"};
        std::vector<QString> order;
        QWidget* widget = Item("inputFile");
        for (std::size_t step = 0; step < 4 * expected.size() && order.size() < expected.size(); ++step) {
            if (std::find(expected.begin(), expected.end(), widget->objectName()) != expected.end())
                order.push_back(widget->objectName());
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(order, expected);
    }

    // On a small or a large font every control lies inside the window, and the pane shows a
    // 160 x 160 fit whole; a larger window gives the pane its height and shares its width
    // between the pane and the path and title fields, the pane taking enough for a 320 x 320
    // fit, and the controls stay inside.
    void layoutFitsAnyFontAndThePaneGrows_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("small") << 9;
        QTest::newRow("large") << 24;
    }

    void layoutFitsAnyFontAndThePaneGrows()
    {
        QFETCH(int, pixelSize);
        dlg = MakeDialog();
        QFont font = dlg->font();
        font.setPixelSize(pixelSize);
        dlg->setFont(font);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        auto* pane = Item<CPreviewWnd>("previewPane");
        const auto allInside = [this] {
            const QRect client = dlg->rect();
            for (QWidget* control : dlg->findChildren<QWidget*>()) {
                if (!control->objectName().isEmpty() && !control->objectName().startsWith(QLatin1String("qt_")) &&
                    control->isVisible() && !client.contains(QRect(control->mapTo(dlg.get(), QPoint(0, 0)), control->size())))
                    return false;
            }
            return true;
        };
        QVERIFY(allInside());
        const QSize small = pane->contentsRect().size();
        QVERIFY(small.width() >= 160 && small.height() >= 160);
        const int fieldWidth = Item("inputFile")->width();
        QCOMPARE(Item("title")->width(), fieldWidth);

        dlg->resize(dlg->size() + QSize(400, 300));
        QTRY_COMPARE(pane->contentsRect().height(), small.height() + 300);
        const int paneGrowth = pane->contentsRect().width() - small.width();
        const int fieldGrowth = Item("inputFile")->width() - fieldWidth;
        QVERIFY2(paneGrowth >= 100 && fieldGrowth >= 30, qPrintable(QStringLiteral("pane +%1, fields +%2")
                                                                        .arg(paneGrowth).arg(fieldGrowth)));
        QCOMPARE(paneGrowth + fieldGrowth, 400);
        QCOMPARE(Item("outputFile")->width(), Item("inputFile")->width());
        QCOMPARE(Item("title")->width(), Item("inputFile")->width());
        QVERIFY(pane->contentsRect().width() >= 320 && pane->contentsRect().height() >= 320);
        QVERIFY(allInside());
        // The commands stay at their corner, beside the pane's bottom.
        QVERIFY(Item("convert")->geometry().bottom() > pane->geometry().bottom());
    }

    // Convert asks before it replaces a file this run did not write (No keeps it); a file it
    // wrote itself is replaced without a question.
    void replacingAFileAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the file") << false;
        QTest::newRow("Yes replaces it") << true;
    }

    void replacingAFileAsksFirst()
    {
        QFETCH(bool, yes);
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), SmallPicture());
        const QString output = QString::fromStdString(folder.Path("cat.pdb"));
        WriteBytes(output.toStdString(), {'o', 'l', 'd'});
        const std::vector<MessageBoxRequest>& asked = ask.asked;
        ask.answer = [yes](const MessageBoxRequest&) { return yes; };
        Open();
        QCOMPARE(ChooseAndWait(QString::fromStdString(folder.Path("cat.bmp"))), 1);
        Click("convert");
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked.front().text, QStringLiteral("Replace the existing file?\n") + output);
        const bool replaced = ReadBytes(output.toStdString()) != std::vector<std::uint8_t>{'o', 'l', 'd'};
        QCOMPARE(replaced, yes);
        QCOMPARE(shown.size(), std::size_t(yes ? 1 : 0));
        shown.clear();
        // Once written by this run, converting again replaces it without asking.
        if (yes) {
            Click("convert");
            QCOMPARE(asked.size(), std::size_t{1});
            QCOMPARE(FirstLine(TheMessage()), QStringLiteral("File is converted successfully"));
        }
    }

    // The line under the Title box names the characters stored as '?', as the title is typed.
    void theTitleNamesWhatTheHandheldLacks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");  // "" when hidden
        QTest::newRow("plain") << "cat" << "";
        QTest::newRow("Windows-1252 accents and euro") << QStringLiteral("Zo\u00eb \u20ac5") << "";
        QTest::newRow("a typed question mark") << "why?" << "";
        QTest::newRow("Greek and an emoji, each once")
            << QStringLiteral("\u03b1\u03b1 \U0001F600") << QStringLiteral("Stored as '?': \u03b1 \U0001F600");
    }

    void theTitleNamesWhatTheHandheldLacks()
    {
        QFETCH(QString, title);
        QFETCH(QString, line);
        Open();
        auto* edit = Item<QLineEdit>("title");
        edit->setFocus();
        // Typed as a person types: one character after another.
        for (const auto code : title.toUcs4()) {
            const auto character = static_cast<char32_t>(code);
            edit->insert(QString::fromUcs4(&character, 1));
        }
        auto* label = Item<QLabel>("titleLacks");
        QCOMPARE(label->text(), line);
        QCOMPARE(label->isVisible(), !line.isEmpty());
        // Cleared, the line goes.
        edit->clear();
        QVERIFY(label->isHidden());
    }

    // A gamma the conversion refuses is marked while typed, with the range in the tooltip.
    void aRefusedGammaIsMarkedAtOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("in range") << "1.5" << false;
        QTest::newRow("lowest") << "0.2" << false;
        QTest::newRow("too high") << "2.5" << true;
        QTest::newRow("too low") << "0.1" << true;
        QTest::newRow("an exponent") << "1e0" << true;
        QTest::newRow("not a number") << "abc" << true;
    }

    void aRefusedGammaIsMarkedAtOnce()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        Open();
        auto* gamma = Item<QLineEdit>("gamma");
        QCOMPARE(gamma->property("refused").toBool(), false);
        gamma->setFocus();
        gamma->selectAll();
        QTest::keyClicks(gamma, typed);
        QCOMPARE(gamma->property("refused").toBool(), refused);
        QCOMPARE(gamma->styleSheet().contains(QStringLiteral("red")), refused);
        QVERIFY(gamma->toolTip().contains(QStringLiteral("0.2 to 2.0")));
        QVERIFY(shown.empty());
    }
};

QTEST_MAIN(ConvertDlgTest)
#include "convert_dlg_test.moc"
