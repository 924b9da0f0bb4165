#pragma once

#include <functional>

// Runs `work` on a thread of its own and returns once it is over. Meanwhile this thread's
// event loop keeps running, so windows repaint and input arrives: the caller disables what
// must not start a second piece of work. An exception `work` throws (an allocation that
// failed) is thrown again here, on the caller's thread. Needs a QCoreApplication.
void RunOffThread(const std::function<void()>& work);

// For tests: called on the worker thread before each piece of work, so that a test can
// hold a stage back and look at the dialog while it waits. An empty function for none.
void SetWorkStageHook(std::function<void()> hook);

// Calls the hook SetWorkStageHook set, if any; for work started elsewhere than RunOffThread
// (a batch's pictures), on its worker thread.
void RunWorkStageHook();
