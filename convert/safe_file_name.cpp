/*
 * Turns a name into a file name by rewriting single bytes, then two-byte C1 sequences, then the
 * first and last byte. DatabaseFileName decodes the stored Windows-1252 name first, so its bytes
 * 0x80 to 0x9F reach the C1 pass as UTF-8.
 */
#include "convert/safe_file_name.h"

#include <string_view>

#include "convert/text_encoding.h"

std::string SafeFileName(const std::string& name)
{
    std::string safe = name;
    const std::string_view unsafe = kUnsafeFileNameCharacters;
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || unsafe.find(c) != std::string_view::npos)
            c = '_';
    }
    // C1 controls (U+0080..U+009F) are two bytes, 0xC2 then 0x80..0x9F, in UTF-8.
    for (std::size_t at = 0; at + 1 < safe.size(); ++at) {
        const auto lead = static_cast<unsigned char>(safe[at]);
        const auto next = static_cast<unsigned char>(safe[at + 1]);
        // Two bytes become one and the rest shift left, so the next ++at steps past the '_' to the
        // byte that followed.
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F)
            safe.replace(at, 2, "_");
    }
    if (safe.empty())
        return {};
    // Only one byte at each end is touched: ".x " becomes "_x_", but "..x" becomes "_.x".
    if (safe.front() == '.' || safe.front() == ' ')
        safe.front() = '_';
    if (safe.back() == '.' || safe.back() == ' ')
        safe.back() = '_';
    return safe;
}

std::string DatabaseFileName(const std::string& storedName)
{
    const std::string name = SafeFileName(Windows1252ToUtf8(storedName));
    return name.empty() ? std::string{} : name + ".pdb";
}
