#pragma once
// Which addresses that the remote configuration supplies (the background-animation
// bundle's bgabpath, the logo's cdn, ...) the shell may fetch. It guards what a
// configuration served from elsewhere can make the device read, so every stage that
// takes such an address asks this one function.
//
// The content server's own address (the host's path message or --cdn) is the local
// user's choice and keeps every scheme. A remote address is accepted only with that
// address's scheme (letter case aside), and a file address only inside the content
// server's folder: with no host part, no "." or ".." segment and no percent escape,
// which could otherwise name a path outside it. A plain path counts as a file address.
#include <string>
#include <string_view>

namespace bs {

struct AddressVerdict {
    bool accepted = false;
    // Why it was refused; empty when accepted.
    std::string reason;
};

AddressVerdict CheckRemoteAddress(std::string_view address, std::string_view contentServer);

}  // namespace bs
