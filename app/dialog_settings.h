#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

#include "convert/convert_options.h"

// What the dialog keeps between runs, under the keys and in the forms the settings store
// has always held: "Install" (0 or 1), "GrayScale", "Compress", "Process" and "Size" (list
// rows), "Gamma" ("%f" text), "User" (a row of the HotSync user list, -1 for none) and
// "UserName" (that user's name, absent when nobody is chosen).
// The defaults are the first-start settings.
struct DialogSettings {
    bool install = false;
    Depth depth = ConvertOptions{}.depth;
    Halftone halftone = ConvertOptions{}.halftone;
    Compression compression = ConvertOptions{}.compression;
    // Kept as stored, in range or not: the dialog refuses a gamma outside its range when it
    // is used, with a message, rather than changing it behind the person's back.
    float gamma = ConvertOptions{}.gamma;
    SizeChoice size = SizeChoice::kOriginal;
    // "FitSize": the fit size last used, which a picture too large at its own size switches
    // to when it is chosen (kFit160 at first start). A row that is no fit reads as kFit160.
    SizeChoice fitSize = SizeChoice::kFit160;
    // The HotSync user's row; nothing leaves the stored one as it is when saving.
    std::optional<std::int32_t> user;
    // The HotSync user's name, which chooses the user when it is there: the row of a name
    // moves when a user is added before it. Saved with `user`: nothing removes the stored
    // name, so that a file that chose nobody falls back on the row (-1), as older files do.
    std::optional<QString> userName;
    // "Geometry": the window's size and position as QWidget::saveGeometry gives them, so that
    // the window opens where the person left it (Qt moves it onto a screen still there).
    // Nothing leaves the stored one as it is when saving.
    std::optional<QByteArray> geometry;
};

// The stored settings over the defaults. A list row outside its list reads as the default,
// so that every list has a selection and a conversion never sees a value it cannot write;
// "User" reads as stored (0 when there is none), for the list it indexes is not known here;
// "UserName" reads when it is text, "Geometry" when it is bytes.
[[nodiscard]] DialogSettings LoadDialogSettings();

// Stores every value of `settings`. A list without a selection is stored as -1, as the
// dialog shows it; the next load reads it as the default.
void SaveDialogSettings(const DialogSettings& settings);
