// The page links libheif into its module, so the HEIF reader's table of libheif functions
// (image/heif_library.h) is filled from the linked library instead of a dlopen'ed one. The
// reader above it is the desktop's own, unchanged.

#include "image/heif_library.h"

void CHeifLibrary::HandleCloser::operator()(void*) const {}

CHeifLibrary::CHeifLibrary(const char*)
{
    functions = {&heif_context_alloc,
                 &heif_context_free,
                 &heif_context_set_maximum_image_size_limit,
                 &heif_context_read_from_memory_without_copy,
                 &heif_context_get_primary_image_handle,
                 &heif_image_handle_release,
                 &heif_image_handle_get_width,
                 &heif_image_handle_get_height,
                 &heif_image_handle_has_alpha_channel,
                 &heif_image_handle_is_premultiplied_alpha,
                 &heif_decoding_options_alloc,
                 &heif_decoding_options_free,
                 &heif_decode_image,
                 &heif_image_get_width,
                 &heif_image_get_height,
                 &heif_image_get_bits_per_pixel_range,
                 &heif_image_get_plane_readonly,
                 &heif_image_release};
    // As on the desktop: the codecs are registered once, and heif_deinit frees them.
    if (heif_init(nullptr).code != heif_error_Ok)
        return;
    deinit = &heif_deinit;
    loaded = true;
}

CHeifLibrary::~CHeifLibrary()
{
    if (loaded && deinit)
        deinit();
}

const CHeifLibrary& HeifLibrary()
{
    static const CHeifLibrary library(nullptr);
    return library;
}
