#pragma once
// Checks of the command line's values that run before anything starts, with messages
// that say what the option wants: numbers in their range, files that can be written,
// and a package folder that holds a package.
#include <string>

namespace CLI {
class Validator;
}

namespace bs::player {

// A number not under `least` (over it, when `inclusive` is false), whole when `whole`;
// `what` names the unit in the message ("seconds", "bytes", "frames", "a frame rate").
// "--fps: wants a frame rate, a whole number of 0 or more, not '-5'".
CLI::Validator NumberAtLeast(double least, bool inclusive, bool whole, const std::string& what);

// Raises bs::Error naming the option when FILE cannot be written: its folder does not
// exist or cannot be written, or FILE is a folder or cannot be written.
void CheckWritableFile(const std::string& path, const std::string& option);

// Raises bs::Error when the folder does not exist, is not a folder, or holds no
// package: the Android/ folder every published package has.
void CheckPackageFolder(const std::string& folder);

}  // namespace bs::player
