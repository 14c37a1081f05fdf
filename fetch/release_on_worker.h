#pragma once
// Giving back a buffer of hundreds of megabytes unmaps every page of it, which holds the
// thread that does it for tens of milliseconds, and meanwhile any thread that maps memory
// (the main thread too) waits. A fetch that is done with such a buffer hands it to a
// worker, which gives its pages back a few megabytes at a time (platform/page_release.h).
#include "platform/bytes.h"

namespace bs {

// Takes the bytes; a large buffer is kept for the next large file unpacked
// (KeepOutputBufferForReuse) or given back on a worker, a small one here and now
// (a worker's wake-up costs more than that). Main thread, while the engine runs.
void ReleaseOnWorker(Bytes&& bytes);

}  // namespace bs
