#pragma once

// Shows the wait cursor over the whole application for as long as it lives. Loading and
// converting run on the user-interface thread, so this is the only sign of work.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
