#pragma once

#include <memory>

// libheif pulls in large codec libraries, so the programs do not link it: it is opened
// the first time a HEIF, HEIC or AVIF file is read, and the programs run without it.
// The header only gives the functions' types.
#include <libheif/heif.h>


// The libheif functions the HEIF reader calls.
struct HeifFunctions {
    decltype(&heif_context_alloc) contextAlloc;
    decltype(&heif_context_free) contextFree;
    decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit;
    decltype(&heif_context_read_from_reader) readFromReader;
    decltype(&heif_context_get_primary_image_handle) getPrimaryImageHandle;
    decltype(&heif_image_handle_release) handleRelease;
    decltype(&heif_image_handle_get_width) handleGetWidth;
    decltype(&heif_image_handle_get_height) handleGetHeight;
    decltype(&heif_image_handle_has_alpha_channel) handleHasAlpha;
    decltype(&heif_image_handle_is_premultiplied_alpha) handleIsPremultipliedAlpha;
    decltype(&heif_decoding_options_alloc) decodingOptionsAlloc;
    decltype(&heif_decoding_options_free) decodingOptionsFree;
    decltype(&heif_decode_image) decodeImage;
    decltype(&heif_image_get_width) imageGetWidth;
    decltype(&heif_image_get_height) imageGetHeight;
    decltype(&heif_image_get_bits_per_pixel_range) imageGetBitsPerPixelRange;
    decltype(&heif_image_get_plane_readonly) imageGetPlaneReadonly;
    decltype(&heif_image_release) imageRelease;
};

// One opened libheif, closed when the object goes.
class CHeifLibrary {
public:
    // Opens the shared library `soname` and finds every function of HeifFunctions in it.
    explicit CHeifLibrary(const char* soname);
    ~CHeifLibrary();
    CHeifLibrary(const CHeifLibrary&) = delete;
    CHeifLibrary& operator=(const CHeifLibrary&) = delete;

    // The functions, or null when the library could not be opened or lacks one of them.
    [[nodiscard]] const HeifFunctions* Functions() const { return loaded ? &functions : nullptr; }

private:
    struct HandleCloser {
        void operator()(void* handle) const;
    };

    std::unique_ptr<void, HandleCloser> handle;
    HeifFunctions functions{};
    bool loaded = false;
    // heif_deinit, called before the library is closed when heif_init was.
    decltype(&heif_deinit) deinit = nullptr;
};

// The process's libheif ("libheif.so.1"), opened on the first call and kept until the
// process ends, so that later pictures do not pay for loading the codecs again. When its
// Functions() are null, HEIF files are refused with kHeifLibraryMissing (convert/messages.h).
[[nodiscard]] const CHeifLibrary& HeifLibrary();
