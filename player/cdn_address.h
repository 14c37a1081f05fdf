#pragma once
// The --cdn address as the loader needs it: a folder address ending in "/". The
// stages append their paths to it without a separator, so a missing "/" would
// silently make addresses like "http://host:8000HotUpdate/...".
#include <string>
#include <string_view>

namespace bs::player {

// http:// and https:// addresses get their final "/"; file:// addresses are
// percent-decoded to the raw path form the transport reads ("file:///tmp/my%20site"
// becomes "file:///tmp/my site/"), and "file://localhost/" counts as "file:///".
// Raises bs::Error with a message for the person at the keyboard for anything else.
std::string NormaliseCdn(std::string_view address);

}  // namespace bs::player
