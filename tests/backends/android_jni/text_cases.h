#pragma once
// Texts that cross the boundary: the bytes on the shell's side and the UTF-16 units
// the Java side holds for them, written out independently of the bridge's conversions.
#include <string>
#include <string_view>
#include <vector>

namespace bs::test {

inline std::string Bytes(std::u8string_view text) { return std::string(text.begin(), text.end()); }

struct TextCase {
    const char* name;
    std::string bytes;
    std::u16string units;
};

// The same text repeated to at least `size` bytes, with its units repeated as often.
inline TextCase Repeated(const char* name, const TextCase& piece, std::size_t size) {
    TextCase big{name, {}, {}};
    while (big.bytes.size() < size) {
        big.bytes += piece.bytes;
        big.units += piece.units;
    }
    return big;
}

// Texts that both directions carry unchanged.
inline std::vector<TextCase> FaithfulTexts() {
    const TextCase mixed{"mixed", Bytes(u8"a") + std::string(1, '\0') + Bytes(u8"é€😀"),
                         std::u16string(u"a\0é€\U0001F600", 6)};
    return {
        {"empty", "", u""},
        {"ascii", "callLoginSdk", u"callLoginSdk"},
        {"NUL bytes", std::string("\0a\0\0b\0", 6), std::u16string(u"\0a\0\0b\0", 6)},
        {"outside the basic plane", Bytes(u8"😀 𐀀 \U0010FFFF"), u"\U0001F600 \U00010000 \U0010FFFF"},
        {"edges of the basic plane", Bytes(u8"\u0080\u07FF\u0800\uE000\uFFFD\uFFFF"),
         u"\u0080\u07FF\u0800\uE000\uFFFD\uFFFF"},
        {"Chinese JSON", Bytes(u8R"({"name":"复制粘贴板","order":"o-7"})"), uR"({"name":"复制粘贴板","order":"o-7"})"},
        mixed,
        Repeated("1 MB", mixed, 1 << 20),
    };
}

}  // namespace bs::test
