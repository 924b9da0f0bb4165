/*
 * Gives the refusal text for an input before any reader opens it, checking the kind of path before
 * the HEIF library.
 */
#include "convert/input_check.h"

#include "convert/file_identity.h"
#include "image/extension.h"
#include "image/heif_library.h"

std::optional<std::string> InputRefusalText(const std::string& path, int type, const CHeifLibrary* heif)
{
    if (std::optional<std::string> notRegular = NotRegularInputText(path))
        return notRegular;
    // The && keeps HeifLibrary() from being asked at all unless the type is HEIF.
    if (type == kFileTypeHeif && (heif != nullptr ? *heif : HeifLibrary()).Functions() == nullptr)
        return std::string(kHeifLibraryMissing);
    return std::nullopt;
}
