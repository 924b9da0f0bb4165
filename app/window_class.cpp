/*
 * Keeps one process-wide table from window class names to widget factories: the first registration
 * of a name wins, and an unknown name finds null.
 */
#include "app/window_class.h"

#include <map>
#include <string>

namespace {

std::map<std::string, WindowFactory>& Registry()
{
    static std::map<std::string, WindowFactory> registry;
    return registry;
}

}  // namespace

int RegisterWindowClass(const char* className, WindowFactory factory)
{
    if (!className || !factory)
        return 0;
    // emplace inserts nothing for a name already present, so .second is false and the earlier
    // factory stays.
    return Registry().emplace(className, factory).second ? 1 : 0;
}

WindowFactory FindWindowClass(const char* className)
{
    if (!className)
        return nullptr;
    const auto found = Registry().find(className);
    return found == Registry().end() ? nullptr : found->second;
}
