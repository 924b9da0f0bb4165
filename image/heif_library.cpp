/*
 * Opens libheif at run time with dlopen and looks up, by name, each function the HEIF reader calls
 * into a HeifFunctions table. The object counts as loaded only when every lookup succeeded and,
 * where both heif_init and heif_deinit exist, heif_init returned success. HeifLibrary keeps one
 * such object for the process in a function-local static, so the library opens on the first call
 * and, after heif_deinit, closes when statics are destroyed.
 */
#include "image/heif_library.h"

#include <dlfcn.h>

namespace {

// The library's functions are looked up by name; a missing one makes the whole library
// unusable rather than leaving a null to be called.
template <typename Function>
bool Find(void* handle, const char* name, Function& function)
{
    // dlsym gives a void pointer; the cast turns it into the function's own pointer type.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

bool FindAll(void* handle, HeifFunctions& f)
{
    // The && chain stops at the first missing name and leaves the later members null; loaded then
    // stays false, so Functions() gives null rather than a partly filled table.
    return Find(handle, "heif_context_alloc", f.contextAlloc) && Find(handle, "heif_context_free", f.contextFree)
           && Find(handle, "heif_context_set_maximum_image_size_limit", f.setMaximumImageSizeLimit)
           && Find(handle, "heif_context_read_from_reader", f.readFromReader)
           && Find(handle, "heif_context_get_primary_image_handle", f.getPrimaryImageHandle)
           && Find(handle, "heif_image_handle_release", f.handleRelease)
           && Find(handle, "heif_image_handle_get_width", f.handleGetWidth)
           && Find(handle, "heif_image_handle_get_height", f.handleGetHeight)
           && Find(handle, "heif_image_handle_has_alpha_channel", f.handleHasAlpha)
           && Find(handle, "heif_image_handle_is_premultiplied_alpha", f.handleIsPremultipliedAlpha)
           && Find(handle, "heif_decoding_options_alloc", f.decodingOptionsAlloc)
           && Find(handle, "heif_decoding_options_free", f.decodingOptionsFree)
           && Find(handle, "heif_decode_image", f.decodeImage)
           && Find(handle, "heif_image_get_width", f.imageGetWidth)
           && Find(handle, "heif_image_get_height", f.imageGetHeight)
           && Find(handle, "heif_image_get_bits_per_pixel_range", f.imageGetBitsPerPixelRange)
           && Find(handle, "heif_image_get_plane_readonly", f.imageGetPlaneReadonly)
           && Find(handle, "heif_image_release", f.imageRelease);
}

}  // namespace

void CHeifLibrary::HandleCloser::operator()(void* opened) const
{
    dlclose(opened);
}

CHeifLibrary::CHeifLibrary(const char* soname) : handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
    if (!handle || !FindAll(handle.get(), functions))
        return;
    // Without heif_init the library registers its codecs on first use all the same, but
    // then never frees them; with it, heif_deinit does.
    decltype(&heif_init) init = nullptr;
    // heif_init is called only when heif_deinit was found too, so each successful init is paired
    // with a deinit in the destructor; a failed init returns with loaded false, and the destructor
    // calls nothing.
    if (Find(handle.get(), "heif_init", init) && Find(handle.get(), "heif_deinit", deinit)) {
        if (init(nullptr).code != heif_error_Ok)
            return;
    } else {
        deinit = nullptr;
    }
    loaded = true;
}

CHeifLibrary::~CHeifLibrary()
{
    if (loaded && deinit)
        deinit();
}

const CHeifLibrary& HeifLibrary()
{
    // A function-local static is built once even when first calls race, so the library is opened a
    // single time.
    static const CHeifLibrary library("libheif.so.1");
    return library;
}
