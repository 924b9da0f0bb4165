#include <cstdlib>
#include <filesystem>
#include <string>

// The tool keeps a record of names for each HotSync user in the person's data folder. No
// test may read or change the real one: the whole test program runs with a data folder of
// its own, made empty at the start and removed at the end. A test that needs another one
// sets XDG_DATA_HOME for its own scope.
namespace {

class CIsolatedDataFolder {
public:
    CIsolatedDataFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
            ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        }
    }
    ~CIsolatedDataFolder()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    CIsolatedDataFolder(const CIsolatedDataFolder&) = delete;
    CIsolatedDataFolder& operator=(const CIsolatedDataFolder&) = delete;

private:
    std::string folder;
};

const CIsolatedDataFolder kDataFolder;

}  // namespace
