#pragma once
// Callback shapes of the loader's fetches. Any of them may be empty (then it is not
// invoked) and may run before the call that started the fetch returns.
#include <functional>
#include <string>

#include "platform/bytes.h"

namespace bs {

// (name, file name or path, bytes): the data ready for use, unpacked where that applies.
using ByteSuccess = std::function<void(const std::string& name, const std::string& fileOrPath, const Bytes& bytes)>;
// The fetch failed; the argument is always nullptr (no bytes).
using ByteFailure = std::function<void(const Bytes* bytes)>;
using TextSuccess = std::function<void(const std::string& text)>;
using TextFailure = std::function<void(const std::string& message)>;
// Completion of a stage of the boot sequence.
using StageCallback = std::function<void()>;
// Result of code loading: 0 success, 1 failure.
using ResultCallback = std::function<void(std::int32_t result)>;

}  // namespace bs
