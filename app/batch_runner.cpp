/*
 * Maps the plan over the given pool with QtConcurrent, and a QFutureWatcher brings progress, each
 * result and the end back to this object's thread. Outcomes are stored by index, so they line up
 * with the plan in whatever order the pictures finish. The atomic cancel flag is shared with every
 * worker through RunPicture.
 */
#include "app/batch_runner.h"

#include <utility>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include "app/work_stages.h"

CBatchRunner::CBatchRunner(IWorkStages* stages, QObject* pParent) : QObject(pParent), m_pStages(stages)
{
    connect(&m_watcher, &QFutureWatcherBase::progressValueChanged, this, [this](int done) {
        // The next picture to start is the one in hand once a worker is free.
        const bool left = done >= 0 && done < static_cast<int>(m_plan.size());
        emit progressed(done, left ? QFileInfo(QFile::decodeName(QByteArray::fromStdString(
                                               m_plan[static_cast<std::size_t>(done)].input)))
                                               .fileName()
                                   : QString());
    });
    connect(&m_watcher, &QFutureWatcherBase::resultReadyAt, this, [this](int index) {
        m_outcomes[static_cast<std::size_t>(index)] = m_watcher.resultAt(index);
    });
    connect(&m_watcher, &QFutureWatcherBase::finished, this, [this] {
        m_bRunning = false;
        emit finished();
    });
}

CBatchRunner::~CBatchRunner()
{
    if (!m_bRunning)
        return;
    m_cancel.store(true);
    // Disconnected first, so that the watcher's last signals never reach a half-destroyed object;
    // the wait then lasts until no worker reads m_plan.
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

void CBatchRunner::Start(std::vector<PlannedPicture> plan, const RunSettings& settings, QThreadPool& pool)
{
    m_plan = std::move(plan);
    // Sized before mapping starts, so that resultReadyAt can write any index.
    m_outcomes.assign(m_plan.size(), PictureOutcome{});
    m_cancel.store(false);
    m_bRunning = true;
    // The settings are copied into the lambda, while the plan is read in place from m_plan, which
    // must therefore stay as it is until finished.
    m_watcher.setFuture(QtConcurrent::mapped(&pool, m_plan, [this, settings](const PlannedPicture& picture) {
        if (m_pStages)
            m_pStages->BeforeStage();
        return RunPicture(picture, settings, m_cancel);
    }));
}

void CBatchRunner::Cancel()
{
    // Only sets the flag, which RunPicture reads on each worker.
    m_cancel.store(true);
}
