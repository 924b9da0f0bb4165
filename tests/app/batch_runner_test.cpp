#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "app/batch_runner.h"
#include "app/work_stages.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

// Lets the stages before `holdFrom` pass and holds the others until released, counting
// every stage entered.
class CStageGate final : public IWorkStages {
public:
    explicit CStageGate(int holdFrom) : holdFrom(holdFrom) {}
    ~CStageGate() override { Release(); }

    void BeforeStage() override
    {
        if (entered.fetch_add(1) < holdFrom)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }

    std::atomic<int> entered{0};

private:
    const int holdFrom;
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

}  // namespace

// The batch runner alone: each picture's result in the plan's order, the progress it tells,
// and Cancel, which starts no picture after it.
class BatchRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void everyPictureHasItsResult_data()
    {
        QTest::addColumn<int>("cancelAfter");  // pictures started before Cancel; -1: none
        QTest::addColumn<QList<int>>("outcome");  // per picture: 1 written, 0 failed, -1 cancelled
        QTest::newRow("no cancel: the missing file fails alone") << -1 << QList<int>{1, 0, 1};
        QTest::newRow("cancel after the first") << 1 << QList<int>{1, -1, -1};
        QTest::newRow("cancel before any") << 0 << QList<int>{-1, -1, -1};
    }

    void everyPictureHasItsResult()
    {
        QFETCH(int, cancelAfter);
        QFETCH(QList<int>, outcome);
        TempDir folder;
        const auto picture =
            MakeBmp24(6, 4, [](int x, int y) { return Rgb{std::uint8_t(40 * x), std::uint8_t(60 * y), 9}; });
        WriteBytes(folder.Path("a.bmp"), picture);
        WriteBytes(folder.Path("c.bmp"), picture);
        ConversionRequest request;
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            request.inputs.push_back(folder.Path(name));
        // One worker, so that the pictures start in the plan's order.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        CStageGate gate(cancelAfter < 0 ? 1000 : cancelAfter);
        CBatchRunner runner(&gate);
        QSignalSpy progressed(&runner, &CBatchRunner::progressed);
        QSignalSpy finished(&runner, &CBatchRunner::finished);
        runner.Start(PlanPictures(request), RunSettings{}, pool);
        QVERIFY(runner.IsRunning());
        if (cancelAfter >= 0) {
            QTRY_VERIFY(gate.entered.load() > cancelAfter);
            runner.Cancel();
            gate.Release();
        }
        QVERIFY(finished.wait(20000) || !finished.isEmpty());
        QVERIFY(!runner.IsRunning());

        QCOMPARE(runner.Outcomes().size(), std::size_t{3});
        for (int i = 0; i < 3; ++i) {
            const PictureOutcome& result = std::as_const(runner).Outcomes()[std::size_t(i)];
            const QString output = QString::fromStdString(runner.Plan()[std::size_t(i)].output);
            QCOMPARE(int(result.written ? 1 : result.cancelled ? -1 : 0), outcome[i]);
            QCOMPARE(QFileInfo::exists(output), outcome[i] == 1);
            QCOMPARE(result.failure.has_value(), outcome[i] == 0);
        }
        // The last word: every picture over, none left to name.
        QVERIFY(!progressed.isEmpty());
        QCOMPARE(progressed.last().at(0).toInt(), 3);
        QCOMPARE(progressed.last().at(1).toString(), QString());
    }
};

QTEST_MAIN(BatchRunnerTest)
#include "batch_runner_test.moc"
