/*
 * Tests how a sample dialog moves values between its members and its controls. CSampleDlg is built
 * from a fixed control template, and its DoDataExchange pairs each member with a control, followed
 * by a check where there is one. UpdateData(0) pushes the members into the controls, and
 * UpdateData(1) reads them back and checks them. A refused value raises a message box and leaves
 * the focus on the control at fault. The box is recorded in `shown` rather than displayed, so each
 * test can count refusals.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "app/data_exchange.h"
#include "app/dialog.h"
#include "app/message_box.h"

namespace {

constexpr int kIdcName = 10;
constexpr int kIdcNumber = 11;
constexpr int kIdcFirstRadio = 12;
constexpr int kIdcSecondRadio = 13;
constexpr int kIdcOtherGroup = 14;
constexpr int kIdcList = 15;
constexpr const char* kItems[] = {"one", "two"};

using enum ControlKind;
// Each row gives the id, kind, caption, list items, position, size and style bits. kStyleGroup on
// the third and fifth rows starts a new radio group, so "a" and "b" form one group and "c" stands
// alone.
constexpr std::array<ControlTemplate, 6> kControls = {{
    {kIdcName, kEdit, "", {}, 5, 5, 80, 14, kStyleBorder | kStyleTabStop},
    {kIdcNumber, kEdit, "", {}, 5, 25, 80, 14, kStyleBorder | kStyleTabStop},
    {kIdcFirstRadio, kAutoRadioButton, "a", {}, 5, 45, 30, 10, kStyleGroup | kStyleTabStop},
    {kIdcSecondRadio, kAutoRadioButton, "b", {}, 40, 45, 30, 10, 0},
    {kIdcOtherGroup, kAutoRadioButton, "c", {}, 75, 45, 30, 10, kStyleGroup | kStyleTabStop},
    {kIdcList, kDropDownList, "", kItems, 5, 60, 60, 40, kStyleTabStop},
}};
constexpr DialogTemplate kTemplate = {1, "exchange", 120, 80, kControls};

// A dialog with one member of each kind: a name of at most 5 characters, a number from
// 1 to 3, a radio group of two and a list.
class CSampleDlg : public CDialog {
public:
    CSampleDlg() : CDialog(kTemplate, nullptr) {}

    QString m_strName;
    float m_fNumber = 1.5f;
    std::int32_t m_nChoice = 0;
    std::int32_t m_nItem = 0;

protected:
    // The order matters: a refused check ends the exchange, so members later in the list are left
    // untouched. Each DDV line checks the value its DDX line has just read.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kIdcName, m_strName);
        DDV_MaxChars(pDX, m_strName, 5);
        DDX_Text(pDX, kIdcNumber, m_fNumber);
        DDV_MinMaxFloat(pDX, m_fNumber, 1.0f, 3.0f);
        DDX_Radio(pDX, kIdcFirstRadio, m_nChoice);
        DDX_CBIndex(pDX, kIdcList, m_nItem);
    }
};

}  // namespace

class DataExchangeTest : public QObject {
    Q_OBJECT

private:
    // Cleared before each test by init, so a count in a test covers only that test.
    std::vector<MessageBoxRequest> shown;

    template <class Control>
    static Control* Item(const CDialog& dialog, int id)
    {
        // qobject_cast gives null if the control is not of the asked type.
        return qobject_cast<Control*>(dialog.GetDlgItem(id));
    }

private slots:
    void initTestCase()
    {
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) { shown.push_back(request); });
    }

    void init() { shown.clear(); }

    // In every refused row the expected value is the member's starting 1.5, because a refusal
    // leaves the member as it was. 1e39 is past the largest float, about 3.4e38.
    void numbersShowShortAndReadInTheCNotation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<float>("value");
        QTest::newRow("plain") << "2.5" << true << 2.5f;
        QTest::newRow("spaces around") << " 1.25 " << true << 1.25f;
        QTest::newRow("exponent") << "2e0" << true << 2.0f;
        QTest::newRow("decimal comma") << "1,5" << false << 1.5f;
        QTest::newRow("trailing words") << "1.5x" << false << 1.5f;
        QTest::newRow("empty") << "" << false << 1.5f;
        QTest::newRow("beyond a float") << "1e39" << false << 1.5f;
    }

    void numbersShowShortAndReadInTheCNotation()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(float, value);
        CSampleDlg dialog;
        QCOMPARE(dialog.Create(), 1);
        QCOMPARE(Item<QLineEdit>(dialog, kIdcNumber)->text(), QStringLiteral("1.5"));
        Item<QLineEdit>(dialog, kIdcNumber)->setText(text);
        // Returns 1 when every value is accepted and 0 on the first refusal.
        QCOMPARE(dialog.UpdateData(1), accepted ? 1 : 0);
        QCOMPARE(dialog.m_fNumber, value);
        QCOMPARE(shown.size(), std::size_t(accepted ? 0 : 1));
        if (!accepted)
            QCOMPARE(dialog.focusWidget(), dialog.GetDlgItem(kIdcNumber));
    }

    void aLongTextFromOutsideIsKeptWholeAndRefused()
    {
        CSampleDlg dialog;
        QCOMPARE(dialog.Create(), 1);
        QLineEdit* name = Item<QLineEdit>(dialog, kIdcName);
        // Typing stops at the limit.
        name->setFocus();
        // The 5-character limit set by DDV_MaxChars also caps typing in the edit.
        QTest::keyClicks(name, QStringLiteral("abcdefgh"));
        QCOMPARE(name->text(), QStringLiteral("abcde"));

        // A longer text put in by the program is shown uncut and refused on the way back,
        // with nothing after it exchanged.
        dialog.m_strName = QStringLiteral("abcdefghij");
        QCOMPARE(dialog.UpdateData(0), 1);
        QCOMPARE(name->text(), QStringLiteral("abcdefghij"));
        Item<QLineEdit>(dialog, kIdcNumber)->setText(QStringLiteral("2"));
        // The name check fails before the number is exchanged, so m_fNumber keeps 1.5 although the
        // box now reads 2.
        QCOMPARE(dialog.UpdateData(1), 0);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(dialog.focusWidget(), name);
        QCOMPARE(dialog.m_strName, QStringLiteral("abcdefghij"));
        QCOMPARE(dialog.m_fNumber, 1.5f);

        // Shortened, it goes through, and typing stops at the limit again.
        dialog.m_strName = QStringLiteral("ab");
        QCOMPARE(dialog.UpdateData(0), 1);
        Item<QLineEdit>(dialog, kIdcNumber)->setText(QStringLiteral("2"));
        name->setFocus();
        // Moves the cursor to the end without selecting, so the typed letters are appended to
        // "ab".
        name->end(false);
        QTest::keyClicks(name, QStringLiteral("cdefgh"));
        QCOMPARE(name->text(), QStringLiteral("abcde"));
        QCOMPARE(dialog.UpdateData(1), 1);
        QCOMPARE(dialog.m_fNumber, 2.0f);
    }

    void choicesOutsideTheirControlsSelectNothing_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("item");
        QTest::newRow("inside") << 1 << 1;
        // The radio group has two buttons and the list two items, so 2 is one past the end and -1
        // means nothing chosen.
        QTest::newRow("one past the end") << 2 << 2;
        QTest::newRow("none") << -1 << -1;
    }

    void choicesOutsideTheirControlsSelectNothing()
    {
        QFETCH(int, choice);
        QFETCH(int, item);
        CSampleDlg dialog;
        dialog.m_nChoice = choice;
        dialog.m_nItem = item;
        QCOMPARE(dialog.Create(), 1);
        const bool inside = choice == 1;
        // No row chooses index 0, so the first button is never checked.
        QCOMPARE(Item<QRadioButton>(dialog, kIdcFirstRadio)->isChecked(), false);
        QCOMPARE(Item<QRadioButton>(dialog, kIdcSecondRadio)->isChecked(), inside);
        QCOMPARE(Item<QComboBox>(dialog, kIdcList)->currentIndex(), inside ? 1 : -1);
        // The button after the group belongs to another group: checking it changes nothing
        // in this one.
        QTest::mouseClick(Item<QRadioButton>(dialog, kIdcOtherGroup), Qt::LeftButton);
        QVERIFY(Item<QRadioButton>(dialog, kIdcOtherGroup)->isChecked());
        QCOMPARE(dialog.UpdateData(1), 1);
        // With no button of the group checked and no list row selected, reading back gives -1. An
        // out-of-range value thus returns as -1, not as itself.
        QCOMPARE(dialog.m_nChoice, inside ? 1 : -1);
        QCOMPARE(dialog.m_nItem, inside ? 1 : -1);
    }
};

// Generates a main that runs each private slot in turn, once per data row where a _data slot
// exists.
QTEST_MAIN(DataExchangeTest)
#include "data_exchange_test.moc"
