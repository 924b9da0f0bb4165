#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "app/dialog_harness.h"
#include "app/options_form.h"
#include "convert/convert_options.h"

// The options form alone, in a window of its own: its checks, the fit-size switch of a chosen
// picture, and the settings it shows and gives back.
class OptionsFormTest : public QObject {
    Q_OBJECT

private:
    CRecordingAsk ask;
    std::unique_ptr<QWidget> window;
    COptionsForm* form = nullptr;

    void Make(const DialogSettings& settings = {})
    {
        ask.shown.clear();
        window = std::make_unique<QWidget>();
        form = new COptionsForm(*window, ask);
        form->Show(settings);
        window->show();
    }

private slots:
    void cleanup() { window.reset(); }

    // The gamma is checked before the title, and only the first refused field speaks and
    // takes the focus; a batch's title is not checked.
    void theFirstRefusedFieldSpeaksAndTakesTheFocus_data()
    {
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<int>("titleChars");
        QTest::addColumn<bool>("withTitle");
        QTest::addColumn<QString>("message");  // its start; empty when the fields pass
        QTest::addColumn<QString>("focused");
        QTest::newRow("both refused: the gamma first") << "abc" << kMaxTitleChars + 1 << true
                                                       << "Please enter a number from " << "gamma";
        QTest::newRow("a gamma out of range") << "0" << 3 << true << "Please enter a number from " << "gamma";
        QTest::newRow("a title too long")
            << "1.5" << kMaxTitleChars + 1 << true << "Please enter no more than 63 characters." << "title";
        QTest::newRow("a title at the limit") << "1.5" << kMaxTitleChars << true << "" << "";
        QTest::newRow("a batch's title is not checked") << "1.5" << kMaxTitleChars + 1 << false << "" << "";
    }

    void theFirstRefusedFieldSpeaksAndTakesTheFocus()
    {
        QFETCH(QString, gamma);
        QFETCH(int, titleChars);
        QFETCH(bool, withTitle);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        Make();
        form->GammaEdit()->setText(gamma);
        form->SetTitle(QString(titleChars, QLatin1Char('t')));
        form->GrayScaleList()->setFocus();
        QCOMPARE(form->CheckFields(withTitle), message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(ask.shown.empty());
            QCOMPARE(window->focusWidget(), form->GrayScaleList());
            return;
        }
        QCOMPARE(ask.shown.size(), std::size_t{1});
        QVERIFY2(ask.shown.front().text.startsWith(message), qPrintable(ask.shown.front().text));
        QCOMPARE(window->focusWidget()->objectName(), focused);
    }

    void aBlankTitleIsRefused_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("given");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("a word") << "cat" << true;
    }

    void aBlankTitleIsRefused()
    {
        QFETCH(QString, title);
        QFETCH(bool, given);
        Make();
        form->SetTitle(title);
        QCOMPARE(form->CheckTitleGiven(), given);
        QCOMPARE(ask.shown.size(), std::size_t(given ? 0 : 1));
        if (!given)
            QCOMPARE(window->focusWidget(), static_cast<QWidget*>(form->TitleEdit()));
    }

    // A picture too large at the chosen size switches to the last fit size, which the
    // settings then keep; one that fits, or whose size is unknown, keeps the size chosen.
    void aLargePictureSwitchesToTheLastFitSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("lastFit");
        QTest::addColumn<int>("expected");
        const int original = int(SizeChoice::kOriginal);
        const int fit160 = int(SizeChoice::kFit160);
        const int fit320 = int(SizeChoice::kFit320);
        QTest::newRow("a photo at its own size") << 4000 << 3000 << original << fit320 << fit320;
        QTest::newRow("a photo, no fit used yet") << 4000 << 3000 << original << fit160 << fit160;
        QTest::newRow("a photo already fitted") << 4000 << 3000 << fit160 << fit320 << fit160;
        QTest::newRow("a small picture") << 100 << 80 << original << fit320 << original;
        QTest::newRow("size unknown") << 0 << 0 << original << fit320 << original;
    }

    void aLargePictureSwitchesToTheLastFitSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, size);
        QFETCH(int, lastFit);
        QFETCH(int, expected);
        DialogSettings settings;
        settings.size = static_cast<SizeChoice>(size);
        settings.fitSize = static_cast<SizeChoice>(lastFit);
        Make(settings);
        const QString notice = form->FitChosenPicture(width, height);
        QCOMPARE(int(form->ChosenSize()), expected);
        QCOMPARE(notice.isEmpty(), expected == size);
        DialogSettings kept;
        form->Into(kept);
        QCOMPARE(int(kept.size), expected);
        // The last fit size changes only with a switch.
        QCOMPARE(int(kept.fitSize), expected == size ? lastFit : expected);
    }

    // What the settings show comes back unchanged, but a gamma being typed that the
    // conversion refuses keeps the stored one; a fit size chosen by hand becomes the last.
    void theSettingsComeBackAsShown()
    {
        DialogSettings settings;
        settings.depth = Depth::kGray16;
        settings.halftone = Halftone::kOrdered;
        settings.compression = Compression::kLz77;
        settings.gamma = 1.8f;
        settings.size = SizeChoice::kFit320;
        settings.fitSize = SizeChoice::kFit320;
        Make(settings);
        QCOMPARE(form->GammaEdit()->text(), QStringLiteral("1.8"));
        QVERIFY(form->HalftoneButtons()[1]->isChecked());
        form->GammaEdit()->setText(QStringLiteral("nine"));
        DialogSettings back;
        form->Into(back);
        QCOMPARE(int(back.depth), int(settings.depth));
        QCOMPARE(int(back.halftone), int(settings.halftone));
        QCOMPARE(int(back.compression), int(settings.compression));
        QCOMPARE(back.gamma, 1.8f);
        QCOMPARE(int(back.size), int(SizeChoice::kFit320));
        QCOMPARE(form->Options().fit.width, 320);

        QSignalSpy sized(form, &COptionsForm::sizeChanged);
        form->SizeList()->setFocus();
        QTest::keyClick(form->SizeList(), Qt::Key_Up);
        QCOMPARE(sized.size(), 1);
        form->Into(back);
        QCOMPARE(int(back.size), int(SizeChoice::kFit160));
        QCOMPARE(int(back.fitSize), int(SizeChoice::kFit160));
    }

    // A person's change of depth, halftoning or gamma is told once; the settings put in are not.
    void aPersonsChangesAreTold()
    {
        Make();
        QSignalSpy changed(form, &COptionsForm::optionsChanged);
        form->Show(DialogSettings{});
        QCOMPARE(changed.size(), 0);
        form->GrayScaleList()->setFocus();
        QTest::keyClick(form->GrayScaleList(), Qt::Key_Down);
        QCOMPARE(changed.size(), 1);
        QTest::mouseClick(form->HalftoneButtons()[0], Qt::LeftButton);
        QCOMPARE(changed.size(), 2);
        form->GammaEdit()->setFocus();
        QTest::keyClicks(form->GammaEdit(), QStringLiteral("5"));
        QTest::keyClick(form->GammaEdit(), Qt::Key_Return);
        QCOMPARE(changed.size(), 3);
    }
};

QTEST_MAIN(OptionsFormTest)
#include "options_form_test.moc"
