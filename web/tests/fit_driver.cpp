// The desktop's fit path for a picture file, as the dialog and the command-line tool take
// it: the size check from the header, the fitted load, then the conversion into a file,
// dated by SOURCE_DATE_EPOCH. The page's tests compare the page's fitted databases with
// this when the command-line tool they are given has no fit option.
//
//   fit_driver INPUT OUTPUT BOX_WIDTH BOX_HEIGHT DEPTH HALFTONE COMPRESSION GAMMA TITLE
//
// Exit status 0 written, 1 refused or failed (the reason on standard error), 2 bad usage.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/convert_image.h"
#include "convert/convert_options.h"
#include "convert/fit.h"
#include "image/image_object.h"
#include "image/picture_info.h"

int main(int argc, char** argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: fit_driver INPUT OUTPUT BOX_WIDTH BOX_HEIGHT DEPTH HALFTONE COMPRESSION GAMMA TITLE\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    ConvertOptions options;
    options.fit = FitBox{std::atoi(argv[3]), std::atoi(argv[4])};
    const auto depth = DepthFromInt(std::atoi(argv[5]));
    const auto halftone = HalftoneFromInt(std::atoi(argv[6]));
    const auto compression = CompressionFromInt(std::atoi(argv[7]));
    if (!depth || !halftone || !compression) {
        std::fprintf(stderr, "fit_driver: an option outside its list\n");
        return 2;
    }
    options.depth = *depth;
    options.halftone = *halftone;
    options.compression = *compression;
    options.gamma = std::strtof(argv[8], nullptr);
    options.title = argv[9];
    if (const auto reason = Validate(options)) {
        std::fprintf(stderr, "fit_driver: %s\n", reason->c_str());
        return 2;
    }
    PictureInfo info;
    if (!ReadPictureInfo(input, info)) {
        std::fprintf(stderr, "fit_driver: cannot read the header of %s\n", input.c_str());
        return 1;
    }
    if (const auto refusal = CheckInputSize(info, options.fit.width, options.fit.height,
                                            static_cast<int>(options.depth))) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    CImageObject fitted;
    if (!LoadFittedPicture(input, -1, options.fit.width, options.fit.height, fitted)) {
        std::fprintf(stderr, "fit_driver: cannot load %s\n", input.c_str());
        return 1;
    }
    if (ConvertToDatabase(fitted, options, output) != WriteResult::kWritten) {
        std::fprintf(stderr, "fit_driver: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
