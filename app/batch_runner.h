#pragma once

#include <atomic>
#include <vector>

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include "app/batch_convert.h"
#include "convert/convert_options.h"

class IWorkStages;
class QThreadPool;

// Runs a planned batch on worker threads, each picture on its own, and tells how far it is.
// Cancel lets the pictures in hand finish and starts no other, so that every written file
// is counted.
class CBatchRunner : public QObject {
    Q_OBJECT

public:
    // `stages` (may be null) is told before each picture, on its worker thread.
    explicit CBatchRunner(IWorkStages* stages, QObject* pParent = nullptr);
    // A batch still running stops after the pictures in hand: the workers read the plan,
    // which must outlive them.
    ~CBatchRunner() override;

    // Converts every picture of `plan` with `options` (read once: a setting changed while the
    // batch runs is for the next one) on `pool`. finished follows when the last is over.
    void Start(std::vector<BatchPicture> plan, const ConvertOptions& options, QThreadPool& pool);
    // Escape, closing and the Cancel button.
    void Cancel();
    [[nodiscard]] bool IsRunning() const { return m_bRunning; }
    // The batch started last and what became of each picture (filled as they finish).
    [[nodiscard]] const std::vector<BatchPicture>& Plan() const { return m_plan; }
    [[nodiscard]] const std::vector<BatchItemResult>& Results() const { return m_results; }

signals:
    // `done` pictures are over; `current` is the next to start once a worker is free, or ""
    // when none is left.
    void progressed(int done, const QString& current);
    void finished();

private:
    IWorkStages* m_pStages = nullptr;
    std::vector<BatchPicture> m_plan;
    std::vector<BatchItemResult> m_results;
    std::atomic<bool> m_cancel{false};  // read by the workers
    QFutureWatcher<BatchItemResult> m_watcher;
    bool m_bRunning = false;
};
