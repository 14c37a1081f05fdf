#include <gtest/gtest.h>

#include <string>

#include "platform/digest.h"

namespace bs {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct DigestCase {
    std::string input;
    std::string digest;
};

TEST(Md5Hex, MatchesTheReferenceVectors) {
    // The test suite of RFC 1321, appendix A.5.
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(Text(c.input)), c.digest) << '"' << c.input << '"';
}

TEST(Md5Hex, DigestOfBytesWithHighBitsIsLowercaseHex) {
    Bytes allValues(256);
    for (int i = 0; i < 256; ++i) allValues[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Md5Hex(allValues), "e2c865db4162bed963bfaa9ef6ac18f0");
}

// Bytes that arrive in pieces get the digest the whole would have, and a finished stream
// starts over.
TEST(DigestStream, PiecesGiveTheDigestOfTheWhole) {
    Bytes whole;
    for (int i = 0; i < 100000; ++i) whole.push_back(static_cast<std::uint8_t>(i * 31 + i / 7));
    for (auto kind : {DigestStream::Kind::Md5, DigestStream::Kind::Sha256}) {
        const std::string expected = kind == DigestStream::Kind::Md5 ? Md5Hex(whole) : Sha256Hex(whole);
        DigestStream stream(kind);
        for (std::size_t at = 0, piece = 1; at < whole.size(); at += piece, piece = piece * 3 + 1)
            stream.Update(ByteView(whole).subspan(at, std::min(piece, whole.size() - at)));
        EXPECT_EQ(stream.FinishHex(), expected);
        stream.Update(Text("abc"));
        EXPECT_EQ(stream.FinishHex(), kind == DigestStream::Kind::Md5 ? Md5Hex(Text("abc")) : Sha256Hex(Text("abc")));
    }
}

}  // namespace
}  // namespace bs
