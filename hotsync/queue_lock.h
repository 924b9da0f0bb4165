#pragma once

#include <memory>
#include <mutex>
#include <string>

// A user's HotSync queue held against other programs: an exclusive flock on the folder
// that holds the queue (the user's folder of the folder back end, .jpilot for J-Pilot),
// so nothing is created for it. Within one process the lock is shared: a second lock of
// the same folder, from any thread or aide, holds it too without waiting, so a front end
// may hold it across its planning and queueing while its own calls queue. Those calls
// take turns among themselves through Turn(). The lock goes with the last handle of the
// process, or with the process.
class CQueueLock {
public:
    // Holds `folder`, waiting while another process holds it; "" holds nothing and
    // answers Held() 1 (an aide that keeps no queue). With a `refusal` nothing is tried:
    // Held() is 0 and Problem() the refusal.
    explicit CQueueLock(const std::string& folder, std::string refusal = {});
    ~CQueueLock();
    CQueueLock(const CQueueLock&) = delete;
    CQueueLock& operator=(const CQueueLock&) = delete;

    // 1 when the queue is held, else 0.
    [[nodiscard]] int Held() const { return problem.empty() ? 1 : 0; }
    // "WHERE: REASON" when not held, else "".
    [[nodiscard]] const std::string& Problem() const { return problem; }
    // This process's turn at changing the queue: Queue and Withdraw hold it from reading
    // the queue to their last write, so two threads never interleave there either.
    [[nodiscard]] std::unique_lock<std::mutex> Turn() const;

    struct Folder;  // the process's hold on one folder, shared by its handles

private:
    std::shared_ptr<Folder> folder;
    std::string problem;
};
