#pragma once

// How long the names the handheld stores may be: the options check titles against them, and
// the messages quote them.
// The longest title accepted, and what a derived title is cut to.
constexpr int kMaxTitleChars = 63;
// Characters of a database name; its 32-byte field keeps a final zero.
constexpr int kMaxDatabaseNameChars = 31;
