#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/image_impl.h"

class CPalette;
struct LoadRequest;
struct PictureInfo;

// The picture handle: which file type the picture came from, its file name, and the
// implementation that holds the pixels. Without an implementation the queries answer 0
// (null for pointers), GetIndex -1, and the other operations do nothing and answer 0.
// The kinds of picture differ in their implementation, never in their handle, so nothing
// derives from it and no call goes through a virtual table.
class CImageObject final {
public:
    CImageObject() = default;
    // A blank copy: same kind, size, depth, colour type and palette; every pixel 0.
    CImageObject(const CImageObject& source);
    CImageObject& operator=(const CImageObject&) = delete;
    ~CImageObject();

    [[nodiscard]] int GetLineBytes() const;
    [[nodiscard]] int GetWidth() const;
    [[nodiscard]] int GetHeight() const;
    [[nodiscard]] int GetDepth() const;
    [[nodiscard]] int GetColorType() const;
    [[nodiscard]] int InBounds(int x, int y) const;
    // Makes a CBmpImage first when there is no implementation.
    void Create(int width, int height, int depth, int colorType);
    // 1 when `type` has an implementation kind (0, 1, 2, 4, 6, 7, and 5 once the database
    // reader is registered); 0 leaves no implementation.
    int CreateImplementation(const std::string& name, int type);
    [[nodiscard]] int GetIndex(int x, int y) const;
    [[nodiscard]] int GetRGB(int x, int y, std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const;
    int SetIndex(int x, int y, int value);
    int SetRGB(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void SetPaletteRGB(int count, const std::uint8_t* red, const std::uint8_t* green,
                               const std::uint8_t* blue);
    int SetPaletteTriples(int count, const std::uint8_t* triples);
    void AttachPalette(std::unique_ptr<CPalette> palette);
    [[nodiscard]] const CPalette* GetPalette() const;
    // 1 when there is an implementation with a store.
    [[nodiscard]] int IsValid() const;
    [[nodiscard]] CImageImpl* GetImplementation();
    [[nodiscard]] const CImageImpl* GetImplementation() const;
    [[nodiscard]] std::uint8_t* GetBits();
    [[nodiscard]] const std::uint8_t* GetBits() const;

    // Reads a picture file; type -1 takes the type from the name's extension. A readable
    // type is a hint: the reader is the one the file's first bytes name (ChooseReadType),
    // and GetFileType tells which read it. 1 read, 0 failed (no implementation kind for
    // the type, or the reader failed).
    // A JPEG or PNG picture is then turned upright by its Exif orientation.
    [[nodiscard]] int Load(const std::string& name, int type);
    // The same, with what the reader may do beyond reading the picture as stored (see
    // LoadRequest): a request of 0 x 0 is Load(name, type).
    [[nodiscard]] int Load(const std::string& name, int type, const LoadRequest& request);
    // How the last Load went (kFailed before any): kPartial when the file ended early or
    // broke off but a picture was made; Load's own answer then depends on the reader.
    [[nodiscard]] ReadResult GetReadResult() const { return readResult; }

    [[nodiscard]] int GetFileType() const { return fileType; }
    [[nodiscard]] const std::string& GetFileName() const { return fileName; }

private:
    std::int32_t fileType = -1;
    std::string fileName;
    std::unique_ptr<CImageImpl> implementation;
    ReadResult readResult = ReadResult::kFailed;
};

// Whether a load with a LoadRequest may read the picture at `path` as `type`, the type its
// content chose (ChooseReadType), whose header gave `info`. The PNG, GIF and BMP readers
// decode a picture whole whatever size is asked for, so they are held to the budget of a
// whole decode (WholeDecodeAffordable, by the file's size); JPEG, lossy WebP and database
// readers reduce while they decode, and lossless WebP and HEIF hold to budgets of their
// own. 1 may; 0 when the picture is beyond its budget.
[[nodiscard]] int ReducedLoadAffords(const std::string& path, int type, const PictureInfo& info);

// Hands the heap's free pages back to the system. A load that did not keep its picture (a
// failed read, a whole picture dropped after it was fitted) may leave hundreds of
// megabytes free but resident, in the arenas of the decoder's threads too; a long-running
// program such as the dialog would keep them. Does nothing where the C library cannot.
void ReleaseFreedMemory();
