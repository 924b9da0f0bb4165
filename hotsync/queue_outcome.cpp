/*
 * Converts a QueueResult into the job's QueueOutcome. It keeps the replaced names in result order
 * and gives failure text only when nothing was queued.
 */
#include "hotsync/queue_outcome.h"

QueueOutcome QueueOutcomeOf(const std::string& user, const QueueResult& result)
{
    QueueOutcome outcome;
    outcome.user = user;
    outcome.queued = result.queued;
    for (const QueuedFile& replaced : result.replaced)
        outcome.replacedNames.push_back(replaced.databaseName);
    if (!result.queued)
        outcome.failure = result.FailureText();
    return outcome;
}
