#include "player/publish/encoded_wrapping.h"

#include <algorithm>
#include <string_view>

namespace bs::publish {
namespace {

using namespace std::string_view_literals;

// Readable in a hex dump, so a wrapped file is recognised at a glance.
constexpr std::string_view kHead = "BSWRAP1\nbootshell encoded image\n\0"sv;
constexpr std::string_view kTail = "\nBSWRAP1 end\n\0\0\0\0\0"sv;
static_assert(kHead.size() == kEncodedHeadSize);
static_assert(kTail.size() == kEncodedTailSize);

}  // namespace

Bytes WrapEncoded(ByteView image) {
    Bytes wrapped(kHead.size() + image.size() + kTail.size());
    auto at = std::copy(kHead.begin(), kHead.end(), wrapped.begin());
    at = std::copy(image.begin(), image.end(), at);
    std::copy(kTail.begin(), kTail.end(), at);
    return wrapped;
}

}  // namespace bs::publish
