#pragma once
#include "platform/error.h"

namespace bs::publish {

// Input that would publish a broken tree; the message says what is wrong and where.
class PublishError : public Error {
public:
    using Error::Error;
};

}  // namespace bs::publish
