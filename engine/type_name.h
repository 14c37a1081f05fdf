#pragma once
// A type's name as people write it ("bs::WebTransport"), for error messages.
#include <string>
#include <typeindex>

namespace bs {

std::string ReadableTypeName(std::type_index type);

}  // namespace bs
