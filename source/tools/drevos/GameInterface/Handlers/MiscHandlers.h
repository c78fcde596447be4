#ifndef INCLUDED_DREVOS_MISCHANDLERS
#define INCLUDED_DREVOS_MISCHANDLERS

// The small computations of the miscellaneous handlers.

#include <cstdint>

namespace DrevosMessage {

// A mouse coordinate truncated and clamped to 0..size (size included).
uint16_t ClampToWindow(float coordinate, int size);
// Swaps row r with row height-1-r of a picture of 3-byte pixels, so that a
// picture read bottom-up starts with its top row.
void FlipRows(unsigned char* pixels, int width, int height);
// The frames a recording of duration seconds at framerate has (truncated).
int RecordedFrameCount(int framerate, float duration);

}	// namespace DrevosMessage

#endif
