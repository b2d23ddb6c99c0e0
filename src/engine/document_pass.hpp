// A whole document: text outside passages copied, `$$` written as `$`, passages translated.
#pragma once

#include "engine/state.hpp"

namespace polyref::engine {

// Converts everything the bound reader delivers. Stops at the first error (recorded in
// `state.error`); the output is left in the writer's buffer, not flushed.
void convert_document(State& state);

}  // namespace polyref::engine
