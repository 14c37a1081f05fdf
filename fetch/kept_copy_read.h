#pragma once
// The read of a copy kept with its validators (fetch/kept_copy.h) when the server
// answered 304: on a worker, the copy goes through what its download would (the release
// check, unpacking, the digest) and must have the digest recorded when it was kept.
#include <optional>
#include <string>

#include "fetch/kept_copy.h"
#include "fetch/unpacked_file.h"
#include "platform/worker.h"

namespace bs {

// The data-folder copy of flieName, or empty for a name that would leave the folder or
// when there is no data folder.
std::string KeptCopyPath(const std::string& flieName);

// Reads and checks the copy at `path` as `work` says (work.storeAt is ignored: the copy
// is where it belongs).
WorkerJob<UnpackedFile> ReadKeptCopy(const std::string& path, const Validators& kept, UnpackWork work);

// The copy when it passed; nothing, with a warning naming `label`, when it could not be
// read or failed a check: the caller forgets it and downloads the file whole.
std::optional<UnpackedFile> TakeKeptCopy(WorkerJob<UnpackedFile>& read, const std::string& label);

}  // namespace bs
