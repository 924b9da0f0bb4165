// The dialog's batch as a person runs it: a folder of photos chosen, "Fit 160 x 160", Convert,
// and the summary. QM_BENCH_FOLDER may name a folder of pictures; without it the benchmark
// writes eight 4000 x 3000 JPEGs. Run under a display or
// QT_QPA_PLATFORM=offscreen. Against the tool on the same pictures at the same number of
// threads (every core) the goal is at most 1.2x its time and no
// more peak memory; time one iteration as a whole process with --benchmark_min_time=1x:
//   quillmark-cli convert -j 2 --fit 160x160 FOLDER/*
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/convert_dlg.h"
#include "app/message_box.h"
#include "bench/qt/dialog_wait.h"

namespace {

// The person at the boxes: the summary ends a run, and outputs beside the inputs are replaced
// without a question.
class CSummaryWait final : public IAsk {
public:
    bool finished = false;
    QString summary;

    void Tell(QWidget*, const MessageBoxRequest& message) override
    {
        finished = true;
        summary = message.text;
    }
    bool AskYesNo(QWidget*, const MessageBoxRequest&) override { return true; }
};

void ConvertFolderAsBatch(benchmark::State& state)
{
    const QTemporaryDir scratch;
    const QString folder = BenchInput("QM_BENCH_FOLDER", scratch, 8);
    if (folder.isEmpty()) {
        state.SkipWithError("no photos could be written");
        return;
    }
    // The person's own settings stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    CSummaryWait ask;
    CConvertDlg dialog(nullptr, &ask);
    dialog.show();
    auto* size = dialog.findChild<QComboBox*>(QStringLiteral("size"));
    auto* convert = dialog.findChild<QPushButton*>(QStringLiteral("convert"));
    if (size == nullptr || convert == nullptr) {
        state.SkipWithError("the dialog lacks its controls");
        return;
    }
    size->setCurrentIndex(1);
    if (!ChooseAndWait(dialog, {folder})) {
        state.SkipWithError("the folder was refused");
        return;
    }
    for (auto _ : state) {
        ask.finished = false;
        convert->click();
        while (!ask.finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["pictures"] = dialog.BatchSize();
    state.SetLabel(ask.summary.section(QLatin1Char('\n'), 0, 0).toStdString());
}
BENCHMARK(ConvertFolderAsBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
