#pragma once

#include <QIcon>

// Icon 128 of the program: a 32 x 32 and a 16 x 16 image of 16 colours each.
[[nodiscard]] QIcon LoadProgramIcon();
