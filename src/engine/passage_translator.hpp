// One Greek passage, from the byte after its opening escape character to its closing one.
#pragma once

#include "engine/conversion_state.hpp"

namespace polyref {

// Reads the passage up to and including its closing escape character (or to the end of the
// input) and writes its character references.
void translate_passage(ConversionState& state);

}  // namespace polyref
