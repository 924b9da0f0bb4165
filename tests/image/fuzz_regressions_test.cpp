#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures/picture_writers.h"
#include "support/reader_checks.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(QM_SOURCE_DIR) / "fuzz";
const std::vector<std::string> kTargets = {"bmp", "gif",    "jpeg", "png", "webp", "heif", "database_image",
                                           "pdb", "record", "rle", "lz77"};

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
    }
    return files;
}

std::string Check(const std::string& target, const fs::path& file, int& read)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(file.string());
    return CheckInput(target, file.string(), bytes.data(), bytes.size(), &read);
}

// The seed corpora and every input that once broke a check in fuzzing go through the
// checks the fuzz targets make; under the sanitizer stage this also finds a bad memory
// access coming back. The seeds are valid files, so each of them is also read.
TEST(FuzzInputs, SeedsAndFoundInputsKeepEveryPromise)
{
    for (const std::string& target : kTargets) {
        const std::vector<fs::path> seeds = FilesIn(kFuzzDir / "corpus" / target);
        EXPECT_FALSE(seeds.empty()) << "no seeds for " << target;
        for (const fs::path& seed : seeds) {
            SCOPED_TRACE(seed.string());
            int read = 0;
            EXPECT_EQ(Check(target, seed, read), "");
            if (target == "rle" || target == "lz77")
                EXPECT_GT(read, 0);
            else
                EXPECT_EQ(read, 1);
        }
        for (const fs::path& input : FilesIn(kFuzzDir / "regressions" / target)) {
            SCOPED_TRACE(input.string());
            int read = 0;
            EXPECT_EQ(Check(target, input, read), "");
        }
    }
}

}  // namespace
