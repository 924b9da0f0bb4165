// One repaint of the preview pane while a large picture is dragged: what the user feels as
// smooth or not. A frame at 60 Hz leaves about 16 ms.
#include <cstdint>
#include <memory>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/preview_wnd.h"
#include "image/image_object.h"

namespace {

std::unique_ptr<CImageObject> MakePicture(int width, int height, int depth)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(width, height, depth, -1);
    if (depth == 8) {
        std::vector<std::uint8_t> ramp(256);
        for (int i = 0; i < 256; ++i)
            ramp[i] = static_cast<std::uint8_t>(i);
        picture->SetPaletteRGB(256, ramp.data(), nullptr, nullptr);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (depth == 8)
                picture->SetIndex(x, y, (x ^ y) & 255);
            else
                picture->SetRGB(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                static_cast<std::uint8_t>(x ^ y));
        }
    return picture;
}

// A pane of about the dialog's first size on a shown window.
struct PaneOnScreen {
    QWidget window;
    CPreviewWnd* pane = nullptr;

    PaneOnScreen()
    {
        window.resize(200, 200);
        pane = new CPreviewWnd(&window);
        pane->setFrameStyle(QFrame::Box | QFrame::Plain);
        pane->setGeometry(10, 10, 152, 164);
        window.show();
        QApplication::processEvents();
    }

    void Send(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, QPointF(at), pane->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &event);
    }
};

void DragRepaint(benchmark::State& state, int depth, PaneLook look = PaneLook::kTruePixels, int zoom = 1)
{
    const std::shared_ptr<CImageObject> picture = MakePicture(4000, 3000, depth);
    PaneOnScreen screen;
    screen.pane->SetImage(picture);
    screen.pane->SetLook(look, zoom);
    screen.pane->repaint();  // the one conversion for the screen happens here
    screen.Send(QEvent::MouseButtonPress, {80, 80});
    int step = 0;
    for (auto _ : state) {
        // Back and forth, so the picture keeps moving and is never held at a limit.
        screen.Send(QEvent::MouseMove, {80 + ((step++ & 1) ? 0 : 5), 80});
        screen.pane->repaint();
    }
    screen.Send(QEvent::MouseButtonRelease, {80, 80});
}

void BM_DragRepaint8BitPalette(benchmark::State& state)
{
    DragRepaint(state, 8);
}

void BM_DragRepaint24BitColour(benchmark::State& state)
{
    DragRepaint(state, 24);
}

// The handheld look at 1x and 3x: each repaint draws only the blocks that show, so a
// larger zoom must not cost more than the true-pixel look.
void BM_DragRepaintHandheld(benchmark::State& state)
{
    DragRepaint(state, 8, PaneLook::kHandheld, static_cast<int>(state.range(0)));
}

// The handheld look's first paint adds one pass over the picture for its tones.
void BM_FirstPaintOfNewPictureHandheld(benchmark::State& state)
{
    const std::shared_ptr<CImageObject> picture = MakePicture(4000, 3000, 8);
    PaneOnScreen screen;
    screen.pane->SetLook(PaneLook::kHandheld, 3);
    for (auto _ : state) {
        screen.pane->SetImage(picture);
        screen.pane->repaint();
    }
}

// What a new picture costs once: the conversion for the screen and the first paint.
void BM_FirstPaintOfNewPicture(benchmark::State& state)
{
    const std::shared_ptr<CImageObject> picture = MakePicture(4000, 3000, 8);
    PaneOnScreen screen;
    for (auto _ : state) {
        screen.pane->SetImage(picture);
        screen.pane->repaint();
    }
}

BENCHMARK(BM_DragRepaint8BitPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragRepaint24BitColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintOfNewPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragRepaintHandheld)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintOfNewPictureHandheld)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
