/*
 * Drives the preview pane through Qt Test: each test puts a pane on a parent painted in a backdrop
 * colour, gives it pictures built by the helpers below, then checks the offset the pane reports
 * and the pixels grabbed from the parent. The helpers take pixels top row first and store them in
 * the model's bottom-up rows, so expected pixels can be written as the picture reads. The pane is
 * two pixels larger than its client area because of its one-pixel frame, so the mouse helpers and
 * Client() step over that border. The expected offsets follow one pattern: on an axis where the
 * picture fits, it is centred; otherwise it pans with the mouse, held between client size minus
 * picture size and 0.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "app/preview_wnd.h"
#include "image/image_object.h"
#include "image/palette.h"

namespace {

// Rows are given top first, as a person reads the picture; the model keeps them bottom-up.
std::unique_ptr<CImageObject> MakeGray(int width, int height, const std::function<int(int x, int y)>& level)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(width, height, 8, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->SetIndex(x, height - 1 - y, level(x, y));
    return picture;
}

// SetPaletteRGB takes separate red, green and blue arrays plus an entry count, so each QRgb is
// split into three channels first; the index function then picks entries by position in colours,
// so its values stay below colours.size().
std::unique_ptr<CImageObject> MakePalette(int width, int height, int depth, const std::vector<QRgb>& colours,
                                          const std::function<int(int x, int y)>& index)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(width, height, depth, -1);
    std::vector<std::uint8_t> red, green, blue;
    for (const QRgb colour : colours) {
        red.push_back(static_cast<std::uint8_t>(qRed(colour)));
        green.push_back(static_cast<std::uint8_t>(qGreen(colour)));
        blue.push_back(static_cast<std::uint8_t>(qBlue(colour)));
    }
    picture->SetPaletteRGB(static_cast<int>(colours.size()), red.data(), green.data(), blue.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->SetIndex(x, height - 1 - y, index(x, y));
    return picture;
}

// Same top-first row flip as MakeGray, but each pixel is written as a full RGB triple through
// SetRGB.
std::unique_ptr<CImageObject> MakeColour(int width, int height, const std::function<QRgb(int x, int y)>& colour)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(width, height, 24, -1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = colour(x, y);
            picture->SetRGB(x, height - 1 - y, static_cast<std::uint8_t>(qRed(c)),
                            static_cast<std::uint8_t>(qGreen(c)), static_cast<std::uint8_t>(qBlue(c)));
        }
    return picture;
}

// A picture whose every pixel tells where it lies: x in red, y in green (both mod 256).
std::unique_ptr<CImageObject> MakeCoordinates(int width, int height)
{
    // Blue is fixed at 77, so no pixel of such a picture can equal the backdrop, whose blue is
    // 255; pixel (299, 199) reads qRgb(43, 199, 77).
    return MakeColour(width, height, [](int x, int y) { return qRgb(x & 255, y & 255, 77); });
}

// The parent's window colour: a client pixel that shows it was not painted by the pane.
const QRgb kBackdrop = qRgb(255, 0, 255);

}  // namespace

// The pane as the dialog makes it: with a one-pixel border,
// on a parent whose background shows wherever the pane paints nothing.
class PreviewWndTest : public QObject {
    Q_OBJECT

private:
    // The parent owns the pane as a Qt child, so destroying the parent destroys the pane; pane is
    // only a borrowed pointer.
    std::unique_ptr<QWidget> parent;
    CPreviewWnd* pane = nullptr;

    // The parent is 20 pixels larger and the pane sits at (10, 10), so backdrop surrounds it; the
    // pane itself is 2 pixels larger than the client for its one-pixel box frame, and the QCOMPARE
    // confirms the contents rectangle is exactly the requested size.
    void MakePane(int clientWidth, int clientHeight)
    {
        parent = std::make_unique<QWidget>();
        QPalette colours = parent->palette();
        colours.setColor(QPalette::Window, QColor(kBackdrop));
        parent->setPalette(colours);
        parent->setAutoFillBackground(true);
        parent->resize(clientWidth + 20, clientHeight + 20);
        pane = new CPreviewWnd(parent.get());
        pane->setFrameStyle(QFrame::Box | QFrame::Plain);
        pane->setLineWidth(1);
        pane->setGeometry(10, 10, clientWidth + 2, clientHeight + 2);
        QCOMPARE(pane->contentsRect().size(), QSize(clientWidth, clientHeight));
        parent->show();
        // Grabs and synthetic mouse events are only meaningful once the window is actually on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
    }

    // The client area as shown on the parent.
    QImage Client() const
    {
        // Grabbing the parent rather than the pane is what makes unpainted pane areas show the
        // backdrop.
        const QImage whole = parent->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // adjusted(1, 1, -1, -1) strips the one-pixel frame from the pane's geometry in parent
        // coordinates.
        return whole.copy(pane->geometry().adjusted(1, 1, -1, -1));
    }

    // Mouse positions are given in client coordinates, inside the border.
    void Press(QPoint at) { QTest::mousePress(pane, Qt::LeftButton, {}, at + QPoint(1, 1)); }
    // Widget coordinates include the frame, so client positions are shifted by (1, 1) before the
    // event is sent.
    void Move(QPoint to) { QTest::mouseMove(pane, to + QPoint(1, 1)); }
    void Release(QPoint at) { QTest::mouseRelease(pane, Qt::LeftButton, {}, at + QPoint(1, 1)); }

private slots:
    // parent.reset() deletes the pane along with it, so pane is cleared too and no test sees a
    // dangling pointer.
    void cleanup()
    {
        pane = nullptr;
        parent.reset();
    }

    // Expected offset is (client - picture) / 2 per axis, halved toward zero: 150 - 161 = -11
    // gives -5, leaving 6 columns past the right edge and 5 past the left; 150 - 141 = 9 gives 4,
    // a 4-pixel gap left and 5 right.
    void centresWithTheOddPixelRightOrBelow_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("wider by 10, lower by 2") << QSize(150, 162) << QSize(160, 160) << QPoint(-5, 1);
        QTest::newRow("wider by 11") << QSize(150, 162) << QSize(161, 162) << QPoint(-5, 0);
        QTest::newRow("narrower by 9") << QSize(150, 162) << QSize(141, 100) << QPoint(4, 31);
        // Height 162 - 163 = -1 halves to 0, so the one extra row hangs below.
        QTest::newRow("exactly as wide") << QSize(150, 162) << QSize(150, 163) << QPoint(0, 0);
        QTest::newRow("one pixel") << QSize(100, 100) << QSize(1, 1) << QPoint(49, 49);
        QTest::newRow("much larger") << QSize(100, 100) << QSize(4000, 3000) << QPoint(-1950, -1450);
    }

    void centresWithTheOddPixelRightOrBelow()
    {
        QFETCH(QSize, client);
        QFETCH(QSize, picture);
        QFETCH(QPoint, offset);
        MakePane(client.width(), client.height());
        const std::shared_ptr<CImageObject> image = MakeGray(picture.width(), picture.height(), [](int, int) { return 0; });
        pane->SetImage(image);
        // GetImage hands back the very object that was given, compared by pointer.
        QCOMPARE(pane->GetImage(), static_cast<const CImageObject*>(image.get()));
        QCOMPARE(pane->GetOffset(), offset);
    }

    // Each step moves the mouse to a client position; the offset after it is given.
    void dragPansAndClamps_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QList<QPoint>>("offsets");
        // Panning is incremental: each move adds its step from the previous mouse position, then
        // clamps to -10..0 across; 50 to 53 gives -5 + 3 = -2, and 48 to 30 gives -7 - 18 = -25,
        // held at -10. The picture is 2 rows shorter than the client, so y stays centred at 1.
        QTest::newRow("only the wider axis pans")
            << QSize(150, 162) << QSize(160, 160) << QPoint(50, 50)
            << QList<QPoint>{{53, 50}, {53, 70}, {48, 20}, {30, 90}}
            << QList<QPoint>{{-2, 1}, {-2, 1}, {-7, 1}, {-10, 1}};
        // Overshoot is not remembered: 50 to 90 gives 35, held at 0, and the step back to 89 gives
        // -1 at once; 0 to 1 after being held at -10 gives -9.
        QTest::newRow("clamped at both ends and back at once")
            << QSize(150, 162) << QSize(160, 160) << QPoint(50, 50)
            << QList<QPoint>{{90, 50}, {89, 50}, {0, 50}, {1, 50}}
            << QList<QPoint>{{0, 1}, {-1, 1}, {-10, 1}, {-9, 1}};
        // Start (-100, -50); to (20, 30) gives (-90, -30); to (-500, -500) overshoots both ranges
        // (-200..0, -100..0); the next +10, +20 step gives (-190, -80).
        QTest::newRow("both axes pan")
            << QSize(100, 100) << QSize(300, 200) << QPoint(10, 10)
            << QList<QPoint>{{20, 30}, {-500, -500}, {-490, -480}}
            << QList<QPoint>{{-90, -30}, {-200, -100}, {-190, -80}};
        // (150 - 40) / 2 = 55 and (162 - 30) / 2 = 66; neither axis pans.
        QTest::newRow("a smaller picture stays centred")
            << QSize(150, 162) << QSize(40, 30) << QPoint(50, 50)
            << QList<QPoint>{{80, 90}, {0, 0}}
            << QList<QPoint>{{55, 66}, {55, 66}};
        // Width 150 - 150 gives the single-value range 0..0; y starts at (162 - 300) / 2 = -69,
        // then moves +10 to -59 and -20 to -79.
        QTest::newRow("exactly as wide does not pan across")
            << QSize(150, 162) << QSize(150, 300) << QPoint(50, 50)
            << QList<QPoint>{{70, 60}, {20, 40}}
            << QList<QPoint>{{0, -59}, {0, -79}};
    }

    void dragPansAndClamps()
    {
        QFETCH(QSize, client);
        QFETCH(QSize, picture);
        QFETCH(QPoint, press);
        QFETCH(QList<QPoint>, moves);
        QFETCH(QList<QPoint>, offsets);
        MakePane(client.width(), client.height());
        const std::shared_ptr<CImageObject> image = MakeGray(picture.width(), picture.height(), [](int, int) { return 0; });
        pane->SetImage(image);
        Press(press);
        // Each move's offset is checked before the next move, since later steps start from the
        // clamped result.
        for (qsizetype step = 0; step < moves.size(); ++step) {
            Move(moves[step]);
            QCOMPARE(pane->GetOffset(), offsets[step]);
        }
        // After the release the mouse moves nothing.
        Release(moves.last());
        const QPoint before = pane->GetOffset();
        Move(moves.last() + QPoint(7, 7));
        QCOMPARE(pane->GetOffset(), before);
    }

    // A pane that grows centres a picture it now holds whole and keeps a larger one covering
    // it; one that shrinks again leaves no gap at the edges, wherever the picture was dragged.
    void resizingCentresOrClamps()
    {
        MakePane(150, 162);
        // Enlarges the parent first so the pane can later be resized past its old bounds and stay
        // inside it.
        parent->resize(400, 400);
        const std::shared_ptr<CImageObject> image = MakeCoordinates(200, 170);
        pane->SetImage(image);
        // (150 - 200) / 2 = -25 across and (162 - 170) / 2 = -4 down.
        QCOMPARE(pane->GetOffset(), QPoint(-25, -4));
        Press({50, 50});
        Move({70, 40});
        Release({70, 40});
        // The drag adds (+20, -10): x gives -5, y gives -14, held at the lower bound 162 - 170 =
        // -8.
        QCOMPARE(pane->GetOffset(), QPoint(-5, -8));

        // Resizes the pane itself: the client becomes 180 x 182, taller than the 170-row picture.
        pane->resize(pane->width() + 30, pane->height() + 20);
        QCOMPARE(pane->contentsRect().size(), QSize(180, 182));
        QCOMPARE(pane->GetOffset(), QPoint(-5, 6));  // x still clamped to -20..0; y centred
        pane->resize(pane->width() + 40, pane->height());
        QCOMPARE(pane->GetOffset(), QPoint(10, 6));  // now held whole across as well
        const QImage shown = Client();
        // Client (10, 6) is the picture's top-left pixel, whose coordinate colour is (0, 0, 77).
        QCOMPARE(shown.pixel(10, 6), qRgb(0, 0, 77));
        QCOMPARE(shown.pixel(9, 6), kBackdrop);

        // Back to a 150 x 162 client: x 10 is held to the range -50..0 at 0, y 6 to -8..0 at 0,
        // and the client's bottom-right pixel shows picture pixel (149, 161).
        pane->resize(152, 164);
        QCOMPARE(pane->GetOffset(), QPoint(0, 0));
        QCOMPARE(Client().pixel(149, 161), qRgb(149, 161, 77));
    }

    void withoutAPictureNothingMovesAndNothingIsDrawn()
    {
        // No picture: the drag changes nothing and the offset stays (0, 0).
        MakePane(150, 162);
        Press({50, 50});
        Move({10, 10});
        Release({10, 10});
        QCOMPARE(pane->GetOffset(), QPoint(0, 0));
        const QImage client = Client();
        QCOMPARE(client.pixel(0, 0), kBackdrop);
        QCOMPARE(client.pixel(75, 80), kBackdrop);

        // A picture given later is centred, whatever was pressed before.
        const std::shared_ptr<CImageObject> image = MakeGray(160, 160, [](int, int) { return 0; });
        // The earlier press does not carry over: (150 - 160) / 2 = -5 and (162 - 160) / 2 = 1.
        pane->SetImage(image);
        QCOMPARE(pane->GetOffset(), QPoint(-5, 1));
        // Passing nullptr empties the pane, which then paints nothing.
        pane->SetImage(nullptr);
        QCOMPARE(pane->GetImage(), static_cast<const CImageObject*>(nullptr));
        QCOMPARE(Client().pixel(75, 80), kBackdrop);
    }

    void drawsEachPixelInItsColour_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("palette, 8 bits") << 0;
        QTest::newRow("palette, 4 bits") << 1;
        QTest::newRow("palette, 1 bit") << 2;
        QTest::newRow("gray levels without palette") << 3;
        QTest::newRow("24-bit colour") << 4;
    }

    void drawsEachPixelInItsColour()
    {
        QFETCH(int, kind);
        // A 5 x 3 picture; what each pixel must show, top row first.
        const std::vector<QRgb> colours = {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200),
                                           qRgb(250, 250, 250), qRgb(0, 0, 0)};
        // The 1-bit picture has only two palette entries, so values are taken mod 2 instead of mod
        // 5.
        const int kinds = kind == 2 ? 2 : 5;
        // Each row starts 3 values further on, so the five colours land in different columns on
        // every row.
        const auto value = [kinds](int x, int y) { return (x + 3 * y) % kinds; };
        std::shared_ptr<CImageObject> image;
        std::function<QRgb(int, int)> expected = [&](int x, int y) { return colours[value(x, y)]; };
        switch (kind) {
        case 0:
            image = MakePalette(5, 3, 8, colours, value);
            break;
        case 1:
            image = MakePalette(5, 3, 4, colours, value);
            break;
        case 2:
            image = MakePalette(5, 3, 1, {colours[0], colours[1]}, value);
            break;
        case 3: {
            // Levels are 0, 60, 120, 180 and 240, each expected as the gray (L, L, L).
            const auto level = [&](int x, int y) { return 60 * value(x, y); };
            image = MakeGray(5, 3, level);
            expected = [level](int x, int y) { return qRgb(level(x, y), level(x, y), level(x, y)); };
            break;
        }
        default:
            image = MakeColour(5, 3, [&](int x, int y) { return colours[value(x, y)]; });
            break;
        }
        MakePane(11, 9);
        pane->SetImage(image);
        // (11 - 5) / 2 = 3 and (9 - 3) / 2 = 3.
        QCOMPARE(pane->GetOffset(), QPoint(3, 3));
        const QImage client = Client();
        // Picture pixel (x, y) shows at client (3 + x, 3 + y).
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(client.pixel(3 + x, 3 + y), expected(x, y));
        // Around the picture the pane paints nothing.
        QCOMPARE(client.pixel(2, 3), kBackdrop);
        // (8, 5) is just right of the last column 7, and (4, 6) just below the last row 5.
        QCOMPARE(client.pixel(8, 5), kBackdrop);
        QCOMPARE(client.pixel(4, 6), kBackdrop);
    }

    void showsThePartThatTheDragBrought()
    {
        MakePane(100, 100);
        const std::shared_ptr<CImageObject> image = MakeCoordinates(300, 200);
        pane->SetImage(image);
        // The offset is (-100, -50), so client (0, 0) shows picture pixel (100, 50).
        QCOMPARE(Client().pixel(0, 0), qRgb(100, 50, 77));
        Press({50, 50});
        Move({10, 90});
        // The move by (-40, +40) gives offset (-140, -10); QTRY_COMPARE keeps processing events
        // until the repaint shows it.
        QTRY_COMPARE(Client().pixel(0, 0), qRgb(140, 10, 77));
        // Steps of (-410, -490) overshoot and hold at (-200, -100), the picture's bottom-right
        // corner.
        Move({-400, -400});
        const QImage client = Client();
        QCOMPARE(client.pixel(0, 0), qRgb(200, 100, 77));
        // Client (99, 99) shows picture pixel (299, 199); the red channel wraps to 299 & 255.
        QCOMPARE(client.pixel(99, 99), qRgb(299 & 255, 199, 77));
        Release({-400, -400});
    }

    void aSmallerPictureLeavesNoTraceOfTheLargerOne()
    {
        // The 80 x 80 picture sits at (-15, -15) and covers the client; the 10 x 10 one sits at
        // (20, 20).
        MakePane(50, 50);
        const std::shared_ptr<CImageObject> large = MakeGray(80, 80, [](int, int) { return 0; });
        const std::shared_ptr<CImageObject> small = MakeGray(10, 10, [](int, int) { return 255; });
        pane->SetImage(large);
        QCOMPARE(Client().pixel(1, 1), qRgb(0, 0, 0));
        pane->SetImage(small);
        const QImage client = Client();
        QCOMPARE(client.pixel(20, 20), qRgb(255, 255, 255));
        // Backdrop at (1, 1) shows that none of the large picture's black remains.
        QCOMPARE(client.pixel(1, 1), kBackdrop);
    }

    void aPictureChangedAndGivenAgainShowsItsNewPixels()
    {
        // The 4 x 4 picture sits at (8, 8), so client (9, 9) is picture pixel (1, 1), which is
        // model row 2.
        MakePane(20, 20);
        std::shared_ptr<CImageObject> image = MakeGray(4, 4, [](int, int) { return 10; });
        pane->SetImage(image);
        QCOMPARE(Client().pixel(9, 9), qRgb(10, 10, 10));
        // The same object is rebuilt and handed over again; the pane must show its new pixels, not
        // what it drew before.
        image->Create(4, 4, 8, 4);
        image->SetIndex(1, 2, 99);
        pane->SetImage(image);
        QCOMPARE(Client().pixel(9, 9), qRgb(99, 99, 99));
    }

    // In the handheld look each pixel is a block of zoom x zoom screen pixels in the
    // handheld's tones (white the paper, black the ink, grays between), centred as a picture
    // of the zoomed size, on a pane that is all paper around it. The true-pixel look comes back
    // as it was.
    void handheldLookShowsBlocksOnThePaper_data()
    {
        // Centring uses the zoomed size: 3 x 4 at 2x is 6 x 8, giving ((22 - 6) / 2, (22 - 8) / 2)
        // = (8, 7); at 3x it is 9 x 12, giving (6, 5).
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("1x") << 1 << QPoint(9, 9);
        QTest::newRow("2x") << 2 << QPoint(8, 7);
        QTest::newRow("3x") << 3 << QPoint(6, 5);
    }

    void handheldLookShowsBlocksOnThePaper()
    {
        QFETCH(int, zoom);
        QFETCH(QPoint, offset);
        MakePane(22, 22);
        // Three columns: black, mid gray, white; rows alike but for a black pixel at (2, 1).
        const auto level = [](int x, int y) { return x == 2 && y == 1 ? 0 : x * 127 + x / 2; };
        const std::shared_ptr<CImageObject> image = MakeGray(3, 4, level);
        pane->SetImage(image);
        // In the true-pixel look the 3 x 4 picture sits at ((22 - 3) / 2, (22 - 4) / 2) = (9, 9).
        QCOMPARE(pane->GetOffset(), QPoint(9, 9));
        pane->SetLook(PaneLook::kHandheld, zoom);
        QCOMPARE(pane->GetZoom(), zoom);
        QCOMPARE(pane->GetOffset(), offset);
        const QImage client = Client();
        const QRgb paper = CPreviewWnd::HandheldColour(255);
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x) {
                // Integer division truncates toward zero, so a pixel just left of the picture also
                // gives px 0; the x >= offset test in the next line is what rules it out.
                const int px = (x - offset.x()) / zoom, py = (y - offset.y()) / zoom;
                const bool inside = x >= offset.x() && y >= offset.y() && px < 3 && py < 4;
                const QRgb expected = inside ? CPreviewWnd::HandheldColour(level(px, py)) : paper;
                if (client.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                         .arg(x).arg(y).arg(client.pixel(x, y), 0, 16).arg(expected, 0, 16)));
            }
        // Returning to true pixels restores zoom 1 and the unzoomed centring.
        pane->SetLook(PaneLook::kTruePixels);
        QCOMPARE(pane->GetZoom(), 1);
        QCOMPARE(pane->GetOffset(), QPoint(9, 9));
        const QImage back = Client();
        QCOMPARE(back.pixel(9, 9), qRgb(0, 0, 0));
        QCOMPARE(back.pixel(11, 9), qRgb(255, 255, 255));
        // Column 2 row 0 is level 255 and shows as plain white; left of the picture is backdrop
        // again, not the handheld paper.
        QCOMPARE(back.pixel(8, 9), kBackdrop);
    }

    // The tones: white is a light greenish gray, black a dark one, and the grays between keep
    // their order, so the handheld's 4 and 16 levels stay apart.
    void handheldTonesAreALightGreenishPaperAndKeepTheirOrder()
    {
        // HandheldColour maps an 8-bit gray level to a screen colour; 255 is the paper.
        const QRgb paper = CPreviewWnd::HandheldColour(255);
        QVERIFY(qGray(paper) > 170 && qGray(paper) < 250);
        QVERIFY(qGreen(paper) > qRed(paper) && qGreen(paper) > qBlue(paper));
        QVERIFY(qGray(CPreviewWnd::HandheldColour(0)) < 60);
        // Steps of 17 cover 0 to 255 in 16 levels, so each comparison checks strictly rising
        // brightness.
        for (int gray = 0; gray < 255; gray += 17)
            QVERIFY(qGray(CPreviewWnd::HandheldColour(gray)) < qGray(CPreviewWnd::HandheldColour(gray + 17)));
    }

    // A picture larger than the pane at 3x pans over its zoomed size and stops at its edges.
    void handheldZoomPansOverTheZoomedPicture()
    {
        // At 3x the 20 x 8 picture is 60 x 24: x centres at (30 - 60) / 2 = -15, y at (30 - 24) /
        // 2 = 3.
        MakePane(30, 30);
        const std::shared_ptr<CImageObject> image = MakeCoordinates(20, 8);
        pane->SetImage(image);
        pane->SetLook(PaneLook::kHandheld, 3);
        QCOMPARE(pane->GetOffset(), QPoint(-15, 3));
        Press({10, 10});
        // A step of -110 overshoots and holds at 30 - 60, the zoomed lower bound.
        Move({-100, 10});
        QCOMPARE(pane->GetOffset(), QPoint(30 - 60, 3));
        Move({200, 50});
        // A step of +300 holds at 0; y never pans because 24 zoomed rows fit in 30.
        QCOMPARE(pane->GetOffset(), QPoint(0, 3));
        Release({200, 50});
        // Panned to its left edge: the pane shows columns 0 to 9, each three pixels wide.
        const QImage client = Client();
        // The expected tone is the coordinate colour reduced to gray with qGray, then passed
        // through HandheldColour.
        const auto tone = [](int x, int y) { return CPreviewWnd::HandheldColour(qGray(qRgb(x, y, 77))); };
        QCOMPARE(client.pixel(0, 3), tone(0, 0));
        // Client x 29 is column 29 / 3 = 9, and client y 26 is row (26 - 3) / 3 = 7.
        QCOMPARE(client.pixel(29, 3 + 3 * 7 + 2), tone(9, 7));
        // Row 2 is above the picture, which starts at y 3, so it shows paper.
        QCOMPARE(client.pixel(15, 2), CPreviewWnd::HandheldColour(255));
    }

    // The menu of the pane offers the four looks, one checked; its keys work while the pane
    // has the focus; a zoom out of range is held to 1..3.
    void theMenuAndKeysChooseTheLook()
    {
        MakePane(40, 40);
        pane->SetImage(MakeGray(4, 4, [](int, int) { return 255; }));
        // ActionsContextMenu builds the right-click menu from the widget's actions, so the actions
        // list in order is the menu.
        QCOMPARE(pane->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList names;
        for (const QAction* action : pane->actions())
            names.append(action->objectName());
        QCOMPARE(names, (QStringList{"lookTruePixels", "lookHandheld1", "lookHandheld2", "lookHandheld3"}));
        const auto checked = [this] {
            QStringList on;
            for (const QAction* action : pane->actions())
                if (action->isChecked())
                    on.append(action->objectName());
            return on;
        };
        QCOMPARE(checked(), QStringList{"lookTruePixels"});
        // Index 2 is the third action, lookHandheld2, which gives handheld look at zoom 2.
        pane->actions()[2]->trigger();
        QCOMPARE(pane->GetLook(), PaneLook::kHandheld);
        QCOMPARE(pane->GetZoom(), 2);
        QCOMPARE(checked(), QStringList{"lookHandheld2"});

        // Key clicks reach the pane only once its window is active and it holds the focus.
        parent->activateWindow();
        pane->setFocus();
        QTRY_VERIFY(pane->hasFocus());
        QTest::keyClick(pane, Qt::Key_3);
        QCOMPARE(pane->GetZoom(), 3);
        QCOMPARE(checked(), QStringList{"lookHandheld3"});
        QTest::keyClick(pane, Qt::Key_0);
        QCOMPARE(pane->GetLook(), PaneLook::kTruePixels);
        QCOMPARE(checked(), QStringList{"lookTruePixels"});

        // Zoom 9 is held to 3 and zoom 0 to 1.
        pane->SetLook(PaneLook::kHandheld, 9);
        QCOMPARE(pane->GetZoom(), 3);
        pane->SetLook(PaneLook::kHandheld, 0);
        QCOMPARE(pane->GetZoom(), 1);
        QVERIFY(!pane->accessibleName().isEmpty());
    }

    // With the focus the border takes the highlight colour; without it, it is the plain
    // frame; the picture's pixels are the same either way.
    void theBorderMarksTheFocus()
    {
        MakePane(20, 20);
        // A second focusable widget gives the focus somewhere to go, so the pane can be shown
        // without it.
        auto* other = new QWidget(parent.get());
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(0, 0, 5, 5);
        other->show();
        pane->SetImage(MakeGray(20, 20, [](int x, int) { return x * 12; }));
        parent->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(parent.get()));
        const auto border = [this] {
            const QImage whole = parent->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Ten pixels right of the pane's top-left corner lies on the one-pixel top border.
            return whole.pixel(pane->geometry().topLeft() + QPoint(10, 0));
        };
        const QRgb highlight = pane->palette().color(QPalette::Highlight).rgb();
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        const QImage before = Client();
        QVERIFY(border() != highlight);
        pane->setFocus();
        QTRY_VERIFY(pane->hasFocus());
        QTRY_COMPARE(border(), highlight);
        // The client grabbed without focus must match pixel for pixel: only the border changes.
        QCOMPARE(Client(), before);
    }
};

QTEST_MAIN(PreviewWndTest)
#include "preview_wnd_test.moc"
