#pragma once

#include <string>

#include <QFileDialog>
#include <QString>
#include <QStringList>

// The file dialogs' filters, made from the engine's format table (kPictureFormats), in the
// order of its dialog positions; a position in this list is 0-based, as Qt counts filters.
// Saving: one filter for each written format with a filter row of its own, under its first
// extension. Opening: "All pictures", every extension that loads, first; then one filter
// for each format with a filter row of its own, under its first extension; then one for
// each other format that loads, under all its extensions. The captions and extensions are
// the format table's.
[[nodiscard]] QStringList BuildNameFilters(QFileDialog::AcceptMode mode);
// The type of the filter at 0-based `position` of BuildNameFilters(mode); -1 for "All
// pictures" and for a position outside the list.
[[nodiscard]] int NameFilterToType(int position, QFileDialog::AcceptMode mode);
// The 0-based position in BuildNameFilters(mode) of the first filter of `type` that is not
// "All pictures"; -1 when there is none.
[[nodiscard]] int TypeToNameFilter(int type, QFileDialog::AcceptMode mode);
// The suffix a dialog proposes for `type`: the first extension (no dot) of a format with a
// filter row of its own; "" for any other type (JPEG proposes "jpg", although "jpeg" loads).
[[nodiscard]] std::string DefaultExtensionOf(int type);
// The titles of the open dialog of the input and the save dialog of the output.
[[nodiscard]] QString InputDialogTitle();
[[nodiscard]] QString OutputDialogTitle();
