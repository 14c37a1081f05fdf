/*
 * Fills the fields of a record from one JSON object, through a call operator overloaded on the
 * field's type. Each overload looks up its key with Impl::Find, leaves the field as it was when
 * the key is absent or null, and raises an Error for a value of the wrong kind. MemberReaders and
 * ElementReaders make separate readers for nested objects, each with its own copy of the data and
 * a longer context, so that an error deep inside names its full place.
 */
#include <cstdint>
#include <limits>

#include "backends/json/json_object.h"
#include "platform/error.h"
#include "platform/json.h"

namespace bs {

using json_detail::Json;

struct JsonRecordReader::Impl {
    json_detail::ParsedObject document;
    std::string context;

    // Folds only the letters A to Z; other bytes must match exactly, whatever the locale.
    static bool EqualIgnoringCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    }

    // Points into the Impl's document, so it is valid only while that lives unchanged. Both
    // pointers are set or both are null.
    struct Found {
        const std::string* key = nullptr;
        const Json* value = nullptr;
    };

    // The exact key wins; otherwise the first key in the text that matches ignoring the
    // letter case. A null value counts as absent.
    Found Find(std::string_view field) const {
        Found found;
        auto& members = document.members;
        if (auto it = members.find(std::string(field)); it != members.end()) {
            found = {&it.key(), &it.value()};
        } else {
            // Goes through the listed keys, not the sorted map: for {"name":1,"NAME":2} and the
            // field Name this finds name, where the map would give NAME first.
            for (const std::string& key : document.keys) {
                if (EqualIgnoringCase(key, field)) {
                    found = {&key, &members.find(key).value()};
                    break;
                }
            }
        }
        // A null under the exact key hides other spellings too: with {"name":null,"Name":"x"} the
        // field name is absent.
        if (found.value && found.value->is_null()) return {};
        return found;
    }

    // Needs a Found that has a value, since it dereferences both pointers. A text under size for
    // the field Size gives "key 'size' (field 'Size') must be a 32-bit integer, not a text".
    [[noreturn]] void Raise(const Found& found, std::string_view field, const char* expected) const {
        std::string message = json_detail::Prefix(context) + "key '" + *found.key + "'";
        if (*found.key != field) message += " (field '" + std::string(field) + "')";
        message += std::string(" must be ") + expected + ", not " + json_detail::KindName(*found.value);
        throw Error(message);
    }
};

JsonRecordReader::JsonRecordReader(std::string_view text) : JsonRecordReader(text, {}) {}

JsonRecordReader::JsonRecordReader(std::string_view text, std::string_view context)
    : impl_(std::make_unique<Impl>()) {
    impl_->context = std::string(context);
    impl_->document = json_detail::ParseObject(text, context);
}

JsonRecordReader::JsonRecordReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here because unique_ptr can delete Impl only where its type is complete.
JsonRecordReader::~JsonRecordReader() = default;

std::vector<std::pair<std::string, std::unique_ptr<JsonRecordReader>>> JsonRecordReader::MemberReaders(
    std::string_view key) {
    std::vector<std::pair<std::string, std::unique_ptr<JsonRecordReader>>> readers;
    auto found = impl_->Find(key);
    if (!found.value) return readers;
    if (!found.value->is_object()) impl_->Raise(found, key, "an object of objects");
    // Goes in the map's sorted order, so the readers come sorted by name and not as the text lists
    // them.
    for (const auto& [name, value] : found.value->items()) {
        if (!value.is_object())
            throw Error(json_detail::Prefix(impl_->context) + "key '" + *found.key + "' must be an object of objects, member '" +
                        name + "' is " + json_detail::KindName(value));
        auto impl = std::make_unique<Impl>();
        // With context cfg, key items and member a this gives "cfg: items.a", and without a
        // context "items.a".
        impl->context = impl_->context.empty() ? std::string(*found.key) + "." + name
                                               : impl_->context + ": " + *found.key + "." + name;
        impl->document.members = value;
        // ParseObject lists only top-level keys, so a nested reader takes its key list from the
        // sorted map.
        for (const auto& member : value.items()) impl->document.keys.push_back(member.key());
        readers.emplace_back(name, std::unique_ptr<JsonRecordReader>(new JsonRecordReader(std::move(impl))));
    }
    return readers;
}

std::vector<std::unique_ptr<JsonRecordReader>> JsonRecordReader::ElementReaders(std::string_view key) {
    std::vector<std::unique_ptr<JsonRecordReader>> readers;
    auto found = impl_->Find(key);
    if (!found.value) return readers;
    if (!found.value->is_array()) impl_->Raise(found, key, "an array of objects");
    std::size_t position = 0;
    for (const auto& value : *found.value) {
        const std::string place = *found.key + "[" + std::to_string(position++) + "]";
        // A null element is an error here, unlike a null under the key itself, which gives an
        // empty list.
        if (!value.is_object())
            throw Error(json_detail::Prefix(impl_->context) + "key '" + *found.key + "' must be an array of objects, " +
                        place + " is " + json_detail::KindName(value));
        auto impl = std::make_unique<Impl>();
        impl->context = impl_->context.empty() ? place : impl_->context + ": " + place;
        impl->document.members = value;
        for (const auto& member : value.items()) impl->document.keys.push_back(member.key());
        readers.push_back(std::unique_ptr<JsonRecordReader>(new JsonRecordReader(std::move(impl))));
    }
    return readers;
}

// An optional that comes in unset stays unset for an absent key, which keeps it distinct from an
// empty text.
void JsonRecordReader::operator()(std::string_view key, std::optional<std::string>& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    if (!found.value->is_string()) impl_->Raise(found, key, "a text");
    field = found.value->get<std::string>();
}

void JsonRecordReader::operator()(std::string_view key, std::string& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    if (!found.value->is_string()) impl_->Raise(found, key, "a text");
    field = found.value->get<std::string>();
}

void JsonRecordReader::operator()(std::string_view key, bool& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    // Numbers and texts are not converted: 1 and "true" both raise.
    if (!found.value->is_boolean()) impl_->Raise(found, key, "true or false");
    field = found.value->get<bool>();
}

void JsonRecordReader::operator()(std::string_view key, std::int32_t& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    const Json& value = *found.value;
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // as well, so this test has to come first: read as signed, 18446744073709551615 would turn
    // into -1 and pass. 2147483648 raises here; a number written 1.0 is a float and raises in the
    // last branch.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(highest)) impl_->Raise(found, key, "a 32-bit integer");
        field = static_cast<std::int32_t>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number < lowest || number > highest) impl_->Raise(found, key, "a 32-bit integer");
        field = static_cast<std::int32_t>(number);
    } else {
        impl_->Raise(found, key, "a 32-bit integer");
    }
}

void JsonRecordReader::operator()(std::string_view key, std::int64_t& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    const Json& value = *found.value;
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            impl_->Raise(found, key, "a 64-bit integer");
        field = static_cast<std::int64_t>(number);
    } else if (value.is_number_integer()) {
        // Needs no range check: the parser turns an integer below the 64-bit minimum into a float,
        // which goes to the branch below.
        field = value.get<std::int64_t>();
    } else {
        impl_->Raise(found, key, "a 64-bit integer");
    }
}

void JsonRecordReader::operator()(std::string_view key, float& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    // Integers are accepted too, and rounded to what a float can hold: 16777217 becomes 16777216.
    if (!found.value->is_number()) impl_->Raise(found, key, "a number");
    field = found.value->get<float>();
}

void JsonRecordReader::operator()(std::string_view key, std::optional<std::vector<std::string>>& field) {
    auto found = impl_->Find(key);
    if (!found.value) return;
    const Json& value = *found.value;
    if (!value.is_array()) impl_->Raise(found, key, "an array of texts");
    // Collected aside, so a bad item throws before the field is touched. An empty array sets the
    // field to an empty list, unlike an absent key.
    std::vector<std::string> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
            throw Error(json_detail::Prefix(impl_->context) + "key '" + *found.key + "' must be an array of texts, item " +
                        std::to_string(i) + " is " + json_detail::KindName(value[i]));
        }
        items.push_back(value[i].get<std::string>());
    }
    field = std::move(items);
}

}  // namespace bs
