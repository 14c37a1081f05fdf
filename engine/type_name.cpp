/*
 * Demangles a type's name through the C++ ABI, falling back to the raw name when that fails.
 */
#include "engine/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace bs {

std::string ReadableTypeName(std::type_index type) {
    int status = 0;
    // The returned buffer comes from malloc, hence std::free as deleter.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

}  // namespace bs
