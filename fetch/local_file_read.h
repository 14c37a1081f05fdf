#pragma once
// The read of a data-folder file that both the loader and the loading screen make:
// "file://" + path through the request facility, with the path and any error logged.
#include <functional>
#include <string>

#include "platform/bytes.h"
#include "platform/routine.h"

namespace bs {

// Logs the path, reads it, and hands the bytes to onBytes; a failed read logs its error
// text and runs onFailure. A read that did not succeed is never handed on as data, even
// when the transport left its error text empty.
Routine ReadLocalFile(std::string path, std::function<void(Bytes)> onBytes, std::function<void()> onFailure);

}  // namespace bs
