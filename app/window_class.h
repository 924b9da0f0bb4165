#pragma once

class QWidget;

// Makes the widget for one control of a window class named in a dialog template, as a
// child of `parent` (which owns it).
using WindowFactory = QWidget* (*)(QWidget* parent);

// 1 when `className` now names `factory`; 0 when the name was taken already (the earlier
// registration stays) or an argument is null. Registrations last until the program ends.
[[nodiscard]] int RegisterWindowClass(const char* className, WindowFactory factory);
// The factory registered for `className`, or null.
[[nodiscard]] WindowFactory FindWindowClass(const char* className);
