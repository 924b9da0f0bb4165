#pragma once

#include <functional>

// For tests: called on the worker thread before each piece of the dialog's work (a load, a
// preview, a conversion, each picture of a batch), so that a test can hold a stage back and
// look at the dialog while it waits. An empty function for none.
void SetWorkStageHook(std::function<void()> hook);

// Calls the hook SetWorkStageHook set, if any; on the worker thread, before the work.
void RunWorkStageHook();
