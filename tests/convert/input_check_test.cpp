#include "convert/input_check.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "image/extension.h"
#include "image/heif_library.h"
#include "support/fixtures.h"

// What is refused before any reader runs: anything that is not a regular file, whatever
// its extension, and a HEIF file when libheif cannot be loaded, with the package to install.
TEST(InputRefusalText, RefusesNonFilesAndHeifWithoutTheLibrary)
{
    const TempDir dir;
    WriteBytes(dir.Path("plain.bmp"), {'B', 'M'});
    WriteBytes(dir.Path("photo.heic"), {0, 0, 0, 24, 'f', 't', 'y', 'p'});
    ASSERT_EQ(::mkfifo(dir.Path("fifo.heic").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path("folder.png"));
    const CHeifLibrary missing("libheif-not-installed.so.0");
    ASSERT_EQ(missing.Functions(), nullptr);
    const std::string notRegular = "Fail to open the input file: not a regular file (a FIFO, a device or a folder)";
    struct Case {
        const char* name;
        std::string path;
        int type;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"a regular file", dir.Path("plain.bmp"), kFileTypeBmp, std::nullopt},
        {"a missing file, left to the load", dir.Path("missing.bmp"), kFileTypeBmp, std::nullopt},
        {"HEIF without libheif", dir.Path("photo.heic"), kFileTypeHeif, std::string(kHeifLibraryMissing)},
        {"a FIFO, whatever its extension", dir.Path("fifo.heic"), kFileTypeHeif, notRegular},
        {"a folder", dir.Path("folder.png"), kFileTypePng, notRegular},
        {"a device", "/dev/zero", kFileTypePdb, notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputRefusalText(c.path, c.type, &missing), c.text);
    }
    EXPECT_NE(std::string(kHeifLibraryMissing).find("libheif1"), std::string::npos);
    // The process's own library decides when none is given.
    EXPECT_EQ(InputRefusalText(dir.Path("photo.heic"), kFileTypeHeif).has_value(), HeifLibrary().Functions() == nullptr);
}
