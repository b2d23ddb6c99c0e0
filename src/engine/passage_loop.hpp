// One Greek passage, from the byte after its opening escape character to its closing one.
#pragma once

#include "engine/state.hpp"

namespace polyref::engine {

// Reads the passage up to and including its closing escape character (or to the end of the
// input, or an error) and writes its character references.
void translate_passage(State& state);

}  // namespace polyref::engine
