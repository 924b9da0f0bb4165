#pragma once

#include <string>

#include "convert/conversion_job.h"
#include "hotsync/install_aide.h"

// The HotSync side of the conversion job: what queueing a written picture came to, in the
// job's own terms, so the line every front end shows says it.
[[nodiscard]] QueueOutcome QueueOutcomeOf(const std::string& user, const QueueResult& result);
