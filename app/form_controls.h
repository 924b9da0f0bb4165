#pragma once

#include <initializer_list>

#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// Small makers and setters the dialog's parts share, so that every list, box and button is
// made and filled alike.

// A list of `items` in that order (a row is the value it stands for, never sorted), as wide
// as its longest item, named `name`.
[[nodiscard]] QComboBox* MakeList(QWidget* parent, const char* name, std::initializer_list<const char*> items);
[[nodiscard]] QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption);
[[nodiscard]] QLineEdit* MakeEdit(QWidget* parent, const char* name);
// Selects `row`, or nothing for a row outside the list.
void SelectRow(QComboBox* list, int row);
// Puts `text` into `edit` whole: a typing limit is for typing, and must not cut a text the
// program puts in; the next check refuses one that is too long instead.
void SetTextUncut(QLineEdit* edit, const QString& text, int typingLimit);
