#pragma once

class CImageImpl;

// The order in which a reader hands over a picture's rows.
enum class RowOrder { kTopDown, kBottomUp };

// Takes a picture's rows one at a time while a reader decodes them, for a caller that only
// wants something made from the rows (a fitted picture): the whole picture is then never
// held. A reader that streams makes its own picture one row high, of the picture's width,
// depth, colour type, palette and masks, and decodes each row into that one row before it
// hands it over. A reader that cannot give its rows in either order (interlaced data)
// does not call Begin and reads the picture whole, as without a sink.
class CRowSink {
public:
    virtual ~CRowSink() = default;
    // The picture about to be read has `height` rows of the kind `row` holds, handed over
    // in `order`. Called once, before the first row.
    virtual void Begin(const CImageImpl& row, int height, RowOrder order) = 0;
    // `row` holds the next row. The sink clears it (every pixel 0) for the one after, so a
    // row that the file breaks off in holds what was read and 0 beyond. Rows past the
    // height are ignored.
    virtual void PutRow(CImageImpl& row) = 0;
};
