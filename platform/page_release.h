// Link-time: defined once, in backends/files/page_release.cpp.
#pragma once
// Giving back a buffer of hundreds of megabytes unmaps it in one go, and while the system
// does that the process cannot map memory: a thread that allocates a large block or
// starts a thread waits for it, the main thread too, whichever thread frees.
#include "platform/bytes.h"

namespace bs {

// Gives the pages of `bytes` back to the system a few megabytes at a time, each step
// short, so the buffer's own release afterwards has next to nothing left to unmap. The
// buffer keeps its size and reads as zeros. For the thread that owns the buffer alone.
void ReturnPagesInPieces(Bytes& bytes);

}  // namespace bs
