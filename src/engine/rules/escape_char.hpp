// The byte that opens and closes passages.
#pragma once

namespace polyref::engine {

// Opens and closes a passage; doubled outside one, it stands for itself.
inline constexpr unsigned char escape_char = '$';

}  // namespace polyref::engine
