// The font program (font_program.asm) as assembled at build time, written by the viewer to its
// own drive for DOSBox to run.
#pragma once

#include <cstddef>

namespace mb::dosview {

extern const unsigned char fontProgramBytes[];
extern const std::size_t fontProgramSize;

} // namespace mb::dosview
