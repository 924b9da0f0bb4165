#pragma once

#include <atomic>
#include <vector>

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include "convert/conversion_job.h"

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

    // Runs every picture of `plan` with `settings` (read once: a setting changed while the
    // batch runs is for the next one) on `pool`, as the engine's job runs it. finished
    // follows when the last is over.
    void Start(std::vector<PlannedPicture> plan, const RunSettings& settings, QThreadPool& pool);
    // Escape, closing and the Cancel button.
    void Cancel();
    [[nodiscard]] bool IsRunning() const { return m_bRunning; }
    // The batch started last and what became of each picture (filled as they finish).
    [[nodiscard]] const std::vector<PlannedPicture>& Plan() const { return m_plan; }
    [[nodiscard]] const std::vector<PictureOutcome>& Outcomes() const { return m_outcomes; }
    // The same, for the dialog to add what queueing them came to.
    [[nodiscard]] std::vector<PictureOutcome>& Outcomes() { return m_outcomes; }

signals:
    // `done` pictures are over; `current` is the next to start once a worker is free, or ""
    // when none is left.
    void progressed(int done, const QString& current);
    void finished();

private:
    IWorkStages* m_pStages = nullptr;
    std::vector<PlannedPicture> m_plan;
    std::vector<PictureOutcome> m_outcomes;
    std::atomic<bool> m_cancel{false};  // read by the workers
    QFutureWatcher<PictureOutcome> m_watcher;
    bool m_bRunning = false;
};
