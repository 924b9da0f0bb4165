#include "app/work_stage_hook.h"

#include <utility>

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
    // A copy: a test may set another hook while a worker runs this one.
    const std::function<void()> hook = StageHook();
    if (hook)
        hook();
}
