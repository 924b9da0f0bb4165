#include "image/heif_boxes.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

constexpr std::uint32_t FourCc(const char (&code)[5])
{
    return std::uint32_t{static_cast<std::uint8_t>(code[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(code[1])} << 16
           | std::uint32_t{static_cast<std::uint8_t>(code[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(code[3])};
}

// The longest derived-image header read: an overlay's version, flags, four fill values and
// two 32-bit sizes.
constexpr std::size_t kMaxDescriptorBytes = 20;

// Big-endian reads that never pass the end; a read that would leaves the reader where it was.
class CBoxReader {
public:
    CBoxReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    // Reads an unsigned field of 0, 1, 2, 4 or 8 bytes (iloc gives its own field sizes; 0 reads 0).
    bool Read(int bytes, std::uint64_t& value)
    {
        if (bytes != 0 && bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
            return false;
        if (static_cast<std::size_t>(bytes) > size - at)
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | data[at++];
        return true;
    }
    bool Skip(std::size_t bytes)
    {
        if (bytes > size - at)
            return false;
        at += bytes;
        return true;
    }
    [[nodiscard]] const std::uint8_t* Here() const { return data + at; }
    [[nodiscard]] std::size_t Left() const { return size - at; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

struct Box {
    std::uint32_t type = 0;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
};

// The box at the reader, its body inside what is left; false at the end or on a size that
// does not fit.
bool NextBox(CBoxReader& reader, Box& box)
{
    const std::size_t left = reader.Left();
    std::uint64_t size = 0;
    std::uint64_t type = 0;
    if (!reader.Read(4, size) || !reader.Read(4, type))
        return false;
    std::uint64_t header = 8;
    if (size == 1) {
        if (!reader.Read(8, size))
            return false;
        header = 16;
    } else if (size == 0) {
        size = left;
    }
    if (size < header || size > left)
        return false;
    box.type = static_cast<std::uint32_t>(type);
    box.body = reader.Here();
    box.size = static_cast<std::size_t>(size - header);
    return reader.Skip(box.size);
}

// Version of a full box, whose body starts with a version byte and three flag bytes.
bool ReadVersion(CBoxReader& reader, int& version)
{
    std::uint64_t versionAndFlags = 0;
    if (!reader.Read(4, versionAndFlags))
        return false;
    version = static_cast<int>(versionAndFlags >> 24);
    return true;
}

struct DerivedItem {
    std::uint32_t id = 0;
    bool overlay = false;
};

// True when no value of `ids` comes twice. Item lists are sorted here, not on reading,
// so each costs one pass however the file orders them.
bool AllDifferent(std::vector<std::uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// The grids and overlays listed in an 'iinf' box. An item described twice is refused: the
// decoder keeps one description and this check could read the other.
bool ReadDerivedItems(const Box& iinf, std::vector<DerivedItem>& items)
{
    CBoxReader reader(iinf.body, iinf.size);
    int version = 0;
    std::uint64_t count = 0;
    if (!ReadVersion(reader, version) || !reader.Read(version == 0 ? 2 : 4, count))
        return false;
    std::vector<std::uint32_t> described;
    Box infe;
    while (reader.Left() > 0) {
        if (!NextBox(reader, infe))
            return false;
        if (infe.type != FourCc("infe"))
            continue;
        CBoxReader entry(infe.body, infe.size);
        int entryVersion = 0;
        std::uint64_t id = 0;
        if (!ReadVersion(entry, entryVersion) || !entry.Read(entryVersion < 3 ? 2 : 4, id))
            return false;
        described.push_back(static_cast<std::uint32_t>(id));
        // Versions before 2 have no item type; a derived image needs one.
        if (entryVersion < 2)
            continue;
        std::uint64_t protection = 0;
        std::uint64_t type = 0;
        if (!entry.Read(2, protection) || !entry.Read(4, type))
            return false;
        if (type == FourCc("grid") || type == FourCc("iovl"))
            items.push_back({static_cast<std::uint32_t>(id), type == FourCc("iovl")});
    }
    return AllDifferent(std::move(described));
}

// Whether every item has at most one entry in the 'ipma' boxes of an 'iprp' box: with two,
// the decoder would take the properties (the size and rotation among them) of one of them.
bool PropertyAssociationsUnique(const Box& iprp)
{
    CBoxReader reader(iprp.body, iprp.size);
    std::vector<std::uint32_t> associated;
    Box ipma;
    while (reader.Left() > 0) {
        if (!NextBox(reader, ipma))
            return false;
        if (ipma.type != FourCc("ipma"))
            continue;
        CBoxReader entries(ipma.body, ipma.size);
        std::uint64_t versionAndFlags = 0;
        std::uint64_t count = 0;
        if (!entries.Read(4, versionAndFlags) || !entries.Read(4, count))
            return false;
        const int idBytes = (versionAndFlags >> 24) < 1 ? 2 : 4;
        const std::size_t associationBytes = (versionAndFlags & 1) != 0 ? 2 : 1;
        // Each entry takes at least three bytes, so a count larger than the box can hold
        // ends on a failed read.
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t id = 0;
            std::uint64_t associations = 0;
            if (!entries.Read(idBytes, id) || !entries.Read(1, associations)
                || !entries.Skip(static_cast<std::size_t>(associations) * associationBytes))
                return false;
            associated.push_back(static_cast<std::uint32_t>(id));
        }
    }
    return AllDifferent(std::move(associated));
}

// Whether each grid's tile list, its 'dimg' references in the 'iref' box, is one list
// naming each tile once. Tiles named twice would be decoded into the grid twice, and a
// second list would leave the decoder and this check to disagree on which tiles count.
bool GridTilesUnique(const Box& iref, const std::vector<DerivedItem>& items)
{
    CBoxReader reader(iref.body, iref.size);
    int version = 0;
    if (!ReadVersion(reader, version))
        return false;
    const int idBytes = version == 0 ? 2 : 4;
    std::vector<std::uint32_t> listed;
    Box reference;
    while (reader.Left() > 0) {
        if (!NextBox(reader, reference))
            return false;
        CBoxReader entry(reference.body, reference.size);
        std::uint64_t from = 0;
        std::uint64_t count = 0;
        if (!entry.Read(idBytes, from) || !entry.Read(2, count))
            return false;
        const bool grid = std::any_of(items.begin(), items.end(), [from](const DerivedItem& item) {
            return !item.overlay && item.id == from;
        });
        if (reference.type != FourCc("dimg") || !grid)
            continue;
        listed.push_back(static_cast<std::uint32_t>(from));
        std::vector<std::uint32_t> tiles;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t tile = 0;
            if (!entry.Read(idBytes, tile))
                return false;
            tiles.push_back(static_cast<std::uint32_t>(tile));
        }
        if (!AllDifferent(std::move(tiles)))
            return false;
    }
    return AllDifferent(std::move(listed));
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct ItemLocation {
    int method = 0;  // 0 in the file, 1 in the 'idat' box, 2 in another item
    std::uint64_t dataReference = 0;
    std::vector<Extent> extents;
};

// Where the data of the derived items lies, from an 'iloc' box. Only their entries are
// kept, each with no more extents than its header can need.
bool ReadLocations(const Box& iloc, const std::vector<DerivedItem>& items, std::map<std::uint32_t, ItemLocation>& locations)
{
    CBoxReader reader(iloc.body, iloc.size);
    int version = 0;
    std::uint64_t sizes = 0;
    std::uint64_t count = 0;
    if (!ReadVersion(reader, version) || version > 2 || !reader.Read(2, sizes) || !reader.Read(version < 2 ? 2 : 4, count))
        return false;
    const int offsetSize = static_cast<int>(sizes >> 12 & 0xF);
    const int lengthSize = static_cast<int>(sizes >> 8 & 0xF);
    const int baseOffsetSize = static_cast<int>(sizes >> 4 & 0xF);
    const int indexSize = version == 0 ? 0 : static_cast<int>(sizes & 0xF);
    // Each item takes at least six bytes, so a count larger than the box can hold ends on
    // a failed read. Extents with all field sizes 0 take none; they are then all alike,
    // and one is read.
    const bool emptyExtents = offsetSize + lengthSize + indexSize == 0;
    std::vector<std::uint64_t> wanted;
    for (const DerivedItem& item : items)
        wanted.push_back(item.id);
    std::sort(wanted.begin(), wanted.end());
    // Every item, derived or not, has one location: the decoder takes the first entry of an
    // item, and a check that read another would vouch for data the decoder never reads.
    std::vector<std::uint32_t> located;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t id = 0;
        std::uint64_t method = 0;
        std::uint64_t baseOffset = 0;
        std::uint64_t extentCount = 0;
        ItemLocation location;
        if (!reader.Read(version < 2 ? 2 : 4, id) || (version != 0 && !reader.Read(2, method))
            || !reader.Read(2, location.dataReference) || !reader.Read(baseOffsetSize, baseOffset)
            || !reader.Read(2, extentCount))
            return false;
        location.method = static_cast<int>(method & 0xF);
        if (emptyExtents)
            extentCount = std::min<std::uint64_t>(extentCount, 1);
        for (std::uint64_t e = 0; e < extentCount; ++e) {
            std::uint64_t index = 0;
            Extent extent;
            if (!reader.Read(indexSize, index) || !reader.Read(offsetSize, extent.offset)
                || !reader.Read(lengthSize, extent.length))
                return false;
            // A sum past 64 bits points past any file, which the copy refuses.
            extent.offset = baseOffset > UINT64_MAX - extent.offset ? UINT64_MAX : baseOffset + extent.offset;
            // Every extent but one of length 0 (the rest of the data) gives a byte at least.
            if (location.extents.size() < kMaxDescriptorBytes)
                location.extents.push_back(extent);
        }
        located.push_back(static_cast<std::uint32_t>(id));
        if (std::binary_search(wanted.begin(), wanted.end(), id))
            locations[static_cast<std::uint32_t>(id)] = std::move(location);
    }
    return AllDifferent(std::move(located));
}

// The first bytes of an item's data, up to kMaxDescriptorBytes, joined across its extents.
bool ReadItemStart(const ItemLocation& location, std::uint64_t fileSize, const HeifFileRead& readFile, const Box& idat,
                   std::vector<std::uint8_t>& start)
{
    // Data in another file or in another item is not followed.
    if (location.dataReference != 0 || (location.method != 0 && location.method != 1))
        return false;
    const std::uint64_t sourceSize = location.method == 0 ? fileSize : idat.size;
    if (location.method == 1 && !idat.body)
        return false;
    for (const Extent& extent : location.extents) {
        if (start.size() >= kMaxDescriptorBytes)
            break;
        if (extent.offset > sourceSize)
            return false;
        // A length of 0 means the rest of the source.
        const std::uint64_t rest = sourceSize - extent.offset;
        const std::uint64_t length = extent.length == 0 ? rest : extent.length;
        if (length > rest)
            return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxDescriptorBytes - start.size()));
        const std::size_t at = start.size();
        start.resize(at + take);
        if (location.method == 1)
            std::copy_n(idat.body + extent.offset, take, start.data() + at);
        else if (readFile(extent.offset, start.data() + at, take) != take)
            return false;
    }
    return true;
}

// The output size in a grid's or an overlay's header: both give it after a version and a
// flags byte, in 32-bit fields when the flags' low bit is set and 16-bit ones otherwise; a
// grid has its row and column counts before it, an overlay four 16-bit fill values.
bool ReadOutputSize(const std::vector<std::uint8_t>& start, bool overlay, HeifDerivedSize& size)
{
    CBoxReader reader(start.data(), start.size());
    std::uint64_t version = 0;
    std::uint64_t flags = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (!reader.Read(1, version) || !reader.Read(1, flags) || !reader.Skip(overlay ? 8 : 2))
        return false;
    const int sizeBytes = (flags & 1) != 0 ? 4 : 2;
    if (!reader.Read(sizeBytes, width) || !reader.Read(sizeBytes, height))
        return false;
    size.width = static_cast<std::int64_t>(width);
    size.height = static_cast<std::int64_t>(height);
    return true;
}

// The boxes of the file's top-level 'meta' box that locate its derived images.
struct MetaBoxes {
    Box iinf;
    Box iloc;
    Box idat;
    Box iprp;
    Box iref;
};

// Finds the one top-level 'meta' box and its one 'iinf', 'iloc', 'idat', 'iprp' and
// 'iref'. libheif takes
// the last 'meta' of a file and the first of each box inside it, so a file with two could
// show this check other boxes than the ones the decoder follows; no encoder writes two, and
// such a file is refused.
bool FindMetaBoxes(const std::uint8_t* data, std::size_t size, MetaBoxes& boxes)
{
    CBoxReader file(data, size);
    Box box;
    bool seenMeta = false;
    while (file.Left() > 0) {
        if (!NextBox(file, box))
            return false;
        if (box.type != FourCc("meta"))
            continue;
        if (seenMeta)
            return false;
        seenMeta = true;
        CBoxReader meta(box.body, box.size);
        int version = 0;
        if (!ReadVersion(meta, version))
            return false;
        Box child;
        while (meta.Left() > 0) {
            if (!NextBox(meta, child))
                return false;
            Box* slot = child.type == FourCc("iinf")   ? &boxes.iinf
                        : child.type == FourCc("iloc") ? &boxes.iloc
                        : child.type == FourCc("idat") ? &boxes.idat
                        : child.type == FourCc("iprp") ? &boxes.iprp
                        : child.type == FourCc("iref") ? &boxes.iref
                                                       : nullptr;
            if (!slot)
                continue;
            if (slot->body)
                return false;
            *slot = child;
        }
    }
    return true;
}

}  // namespace

int ReadHeifDerivedSizes(const std::uint8_t* data, std::size_t size, std::vector<HeifDerivedSize>& sizes)
{
    const HeifFileRead readMemory = [data, size](std::uint64_t offset, std::uint8_t* dest, std::size_t count) {
        if (data == nullptr || offset > size)
            return std::size_t{0};
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        std::copy_n(data + offset, take, dest);
        return take;
    };
    return ReadHeifDerivedSizes(data, size, size, readMemory, sizes);
}

int ReadHeifDerivedSizes(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize,
                         const HeifFileRead& readFile, std::vector<HeifDerivedSize>& sizes)
{
    sizes.clear();
    if (!data)
        return 0;
    MetaBoxes boxes;
    std::vector<DerivedItem> items;
    if (!FindMetaBoxes(data, size, boxes) || (boxes.iinf.body && !ReadDerivedItems(boxes.iinf, items)))
        return 0;
    std::map<std::uint32_t, ItemLocation> locations;
    if ((boxes.iloc.body && !ReadLocations(boxes.iloc, items, locations))
        || (boxes.iprp.body && !PropertyAssociationsUnique(boxes.iprp))
        || (boxes.iref.body && !GridTilesUnique(boxes.iref, items)))
        return 0;
    if (items.empty())
        return 1;
    if (!boxes.iloc.body)
        return 0;
    for (const DerivedItem& item : items) {
        const auto location = locations.find(item.id);
        std::vector<std::uint8_t> start;
        HeifDerivedSize itemSize;
        if (location == locations.end() || !ReadItemStart(location->second, fileSize, readFile, boxes.idat, start)
            || !ReadOutputSize(start, item.overlay, itemSize))
            return 0;
        sizes.push_back(itemSize);
    }
    return 1;
}
