/*
 * Holds one process-wide callback atomically; ShowMessage loads it once, so a concurrent
 * replacement cannot tear the pointer.
 */
#include "image/message_hook.h"

#include <atomic>

namespace {
std::atomic<MessageHook> installedHook{nullptr};
}  // namespace

MessageHook SetMessageHook(MessageHook hook)
{
    return installedHook.exchange(hook);
}

void ShowMessage(const std::string& text)
{
    if (const MessageHook hook = installedHook.load())
        hook(text);
}
