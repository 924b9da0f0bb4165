#pragma once

// Told before each stage of the dialog's work (a load, a preview, a conversion, each picture
// of a batch), on the worker thread that runs it, so that a test can hold a stage back and
// look at the dialog while it waits. The program itself hands in none.
class IWorkStages {
public:
    virtual ~IWorkStages() = default;
    // On the worker thread, before the stage's work; it may throw std::bad_alloc, which the
    // stage then reports as an allocation that failed.
    virtual void BeforeStage() = 0;
};
