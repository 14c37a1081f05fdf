#include "fetch/kept_copy.h"

#include "platform/error.h"
#include "platform/files.h"

namespace bs {

namespace {

// One validator a line: a header value holds no line break.
std::string Serialize(const Validators& v) { return v.etag + "\n" + v.lastModified + "\n"; }

}  // namespace

std::string ValidatorsFile(const std::string& copy) { return copy + ".validators"; }

std::optional<Validators> KeptValidators(const std::string& copy) {
    if (!Files::FileExists(copy) || !Files::FileExists(ValidatorsFile(copy))) return std::nullopt;
    std::string text;
    try {
        const Bytes bytes = Files::ReadAllBytes(ValidatorsFile(copy));
        text.assign(bytes.begin(), bytes.end());
    } catch (const Error&) {
        return std::nullopt;
    }
    const auto first = text.find('\n');
    if (first == std::string::npos) return std::nullopt;
    const auto second = text.find('\n', first + 1);
    if (second == std::string::npos) return std::nullopt;
    Validators v{text.substr(0, first), text.substr(first + 1, second - first - 1)};
    if (v.Empty()) return std::nullopt;
    return v;
}

void KeepCopy(const std::string& copy, ByteView bytes, const Validators& validators) {
    // The old sidecar goes first, so a copy is never paired with validators of another.
    ForgetKeptCopy(copy);
    if (validators.Empty()) return;
    if (validators.etag.find('\n') != std::string::npos || validators.lastModified.find('\n') != std::string::npos)
        return;
    Files::WriteAllBytes(copy, bytes);
    const std::string text = Serialize(validators);
    Files::WriteAllBytes(ValidatorsFile(copy), ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ForgetKeptCopy(const std::string& copy) {
    for (const std::string& path : {ValidatorsFile(copy), copy}) {
        try {
            if (Files::FileExists(path)) Files::Delete(path);
        } catch (const Error&) {
        }
    }
}

}  // namespace bs
