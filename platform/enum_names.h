// Header only.
#pragma once
// Enumerations that know their names and their value order. A kind opts in with a
// specialisation listing every value in order:
//
//   template <> struct EnumNames<LightShadows> {
//       static constexpr std::array values{std::pair{LightShadows::None, "None"}, ...};
//   };
//
// Templates write these settings by name ("clearFlags": "SolidColor"), and the
// debugger draws one toggle per value in this order.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/template.h"

namespace bs {

template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = requires { EnumNames<E>::values; };

template <NamedEnum E>
constexpr const auto& EnumValues() {
    return EnumNames<E>::values;
}

// The value's name, or "" for a value outside the list.
template <NamedEnum E>
constexpr std::string_view EnumName(E value) {
    for (const auto& [v, name] : EnumValues<E>())
        if (v == value) return name;
    return {};
}

template <NamedEnum E>
constexpr std::optional<E> EnumFromName(std::string_view name) {
    for (const auto& [v, n] : EnumValues<E>())
        if (name == n) return v;
    return std::nullopt;
}

// A template field holding a value by name; an unknown name raises an error naming
// the field and the names allowed.
template <NamedEnum E>
void EnumFieldByName(FieldVisitor& visitor, std::string_view field, E& value) {
    std::string text(EnumName(value));
    visitor.Field(field, text);
    if (auto parsed = EnumFromName<E>(text)) {
        value = *parsed;
        return;
    }
    std::string allowed;
    for (const auto& entry : EnumValues<E>()) allowed += (allowed.empty() ? "" : ", ") + std::string(entry.second);
    throw Error("field '" + std::string(field) + "': '" + text + "' is not one of " + allowed);
}

}  // namespace bs
