// Header only.
#pragma once
// Raised errors of the whole system. The engine catches them at the edges it owns
// (a routine, a notification, a host message, a GUI pass) and writes them to the log.
#include <stdexcept>
#include <string>

namespace bs {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A null or destroyed object used where one is required.
class NullReferenceError : public Error {
public:
    using Error::Error;
};

}  // namespace bs
