// A whole document: text outside passages copied, `$$` written as `$`, passages translated.
#pragma once

#include "engine/conversion_state.hpp"

namespace polyref {

// Converts everything the bound input holds (see start_conversion) and flushes the output.
// Throws ConversionFailure on the first error; the output then holds what was written before it,
// less what is still buffered in `state.output` (the caller flushes that when it is done).
void convert_document(ConversionState& state);

// Finds the first line feed or escape character in [from, to), or returns `to`.
const unsigned char* find_text_stop(const unsigned char* from, const unsigned char* to);

}  // namespace polyref
