#include "app/background_job.h"

#include <exception>
#include <memory>
#include <utility>

#include <QEventLoop>
#include <QThread>

namespace {

std::function<void()>& StageHook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void SetWorkStageHook(std::function<void()> hook)
{
    StageHook() = std::move(hook);
}

void RunWorkStageHook()
{
    const std::function<void()> hook = StageHook();
    if (hook)
        hook();
}

void RunOffThread(const std::function<void()>& work)
{
    std::exception_ptr failure;
    const std::function<void()> hook = StageHook();
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([&work, &failure, &hook] {
        // Nothing may leave a thread's function; the caller decides what a failure means.
        try {
            if (hook)
                hook();
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // Queued, so that an end before the loop runs still reaches it.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    (void)loop.exec();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}
