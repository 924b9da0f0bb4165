// What a person waits for after choosing a phone photo with "Fit 160 x 160": the choice
// (header, shrink on load, resampling), then "&Preview". QM_BENCH_PHOTO may name a large
// JPEG; without it the benchmark writes a 4000 x 3000 one. Run under a display or
// QT_QPA_PLATFORM=offscreen; the goal is under 0.3 s.
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/convert_dlg.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "bench/qt/dialog_wait.h"
#include "image/image_object.h"

namespace {

// No box waits for a person: a message is passed over, a question answered No.
class CNobodyAsks final : public IAsk {
public:
    void Tell(QWidget*, const MessageBoxRequest&) override {}
    bool AskYesNo(QWidget*, const MessageBoxRequest&) override { return false; }
};

void ChooseAndPreviewFitted(benchmark::State& state)
{
    const QTemporaryDir scratch;
    const QString photo = BenchInput("QM_BENCH_PHOTO", scratch, 1);
    if (photo.isEmpty()) {
        state.SkipWithError("no photo could be written");
        return;
    }
    // The person's own settings stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    CNobodyAsks ask;
    CConvertDlg dialog(nullptr, &ask);
    dialog.show();
    auto* size = dialog.findChild<QComboBox*>(QStringLiteral("size"));
    auto* preview = dialog.findChild<QPushButton*>(QStringLiteral("preview"));
    auto* pane = dialog.findChild<CPreviewWnd*>(QStringLiteral("previewPane"));
    if (size == nullptr || preview == nullptr || pane == nullptr) {
        state.SkipWithError("the dialog lacks its controls");
        return;
    }
    size->setCurrentIndex(1);
    for (auto _ : state) {
        if (!ChooseAndWait(dialog, {photo})) {
            state.SkipWithError("the photo was refused");
            return;
        }
        preview->click();
        while (dialog.IsBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(pane->GetImage());
    }
    if (pane->GetImage() != nullptr)
        state.counters["previewWidth"] = pane->GetImage()->GetWidth();
}
BENCHMARK(ChooseAndPreviewFitted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
