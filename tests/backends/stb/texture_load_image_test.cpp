/*
 * Checks how Texture::LoadImage turns encoded picture bytes into a size and an RGBA buffer. The
 * tests build PNGs with MakePng, load them into a texture that already has a size, and read back
 * Width, Height and Pixels. A successful load replaces all three, while a failed one returns false
 * and leaves them as they were, whether the texture held a decoded picture or only its initial
 * size.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/picture.h"
#include "tests/support/pictures/test_png.h"

namespace bs::test {
namespace {

TEST(TextureLoadImage, DecodedSizeReplacesTheInitialOneAndPixelsAreRgbaTopRowFirst) {
    Texture texture(946, 2048);
    ASSERT_TRUE(texture.LoadImage(MakePng(3, 2)));
    EXPECT_EQ(texture.Width(), 3);
    EXPECT_EQ(texture.Height(), 2);
    ASSERT_EQ(texture.Pixels().size(), 3u * 2u * 4u);
    // Pixel 4 is the second pixel of the second row.
    EXPECT_EQ(texture.Pixels()[4 * 4 + 0], 40);
    // Offset 4 * 4 + 3 = 19 is the alpha byte of the pixel that starts at byte 16.
    EXPECT_EQ(texture.Pixels()[4 * 4 + 3], 43);
}

TEST(TextureLoadImage, PicturesWithFewerChannelsComeOutAsOpaqueRgba) {
    struct Case {
        int channels;
        std::uint8_t expectedAlpha;
    };
    for (Case c : {Case{1, 255}, Case{3, 255}}) {
        SCOPED_TRACE("channels " + std::to_string(c.channels));
        Texture texture(1, 1);
        ASSERT_TRUE(texture.LoadImage(MakePng(2, 2, c.channels)));
        ASSERT_EQ(texture.Pixels().size(), 2u * 2u * 4u);
        // Byte 3 is the alpha of the first pixel, which neither source layout stores, so the
        // decoder has to supply 255.
        EXPECT_EQ(texture.Pixels()[3], c.expectedAlpha);
        // Grey spreads over red, green and blue.
        if (c.channels == 1) {
            EXPECT_EQ(texture.Pixels()[1 * 4 + 2], 10);
        }
    }
}

TEST(TextureLoadImage, BytesThatDoNotDecodeLeaveTheTextureAsItWas) {
    const Bytes png = MakePng(4, 4);
    const std::string text = "<html>404 Not Found</html>";
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes(text.begin(), text.end())},
        {"random", {0x13, 0x37, 0x00, 0xff, 0x42, 0x99, 0x01, 0x02, 0x03}},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"truncated png", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
    };
    for (auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Texture texture(946, 2048);
        EXPECT_FALSE(texture.LoadImage(bytes));
        EXPECT_EQ(texture.Width(), 946);
        EXPECT_EQ(texture.Height(), 2048);
        // A texture built from a size alone has no pixels yet, so the failed load must not leave a
        // partly decoded buffer behind.
        EXPECT_TRUE(texture.Pixels().empty());
    }
}

TEST(TextureLoadImage, AFailedDecodeKeepsAnEarlierPicture) {
    Texture texture(1, 1);
    ASSERT_TRUE(texture.LoadImage(MakePng(2, 3)));
    const Bytes garbage = {1, 2, 3, 4};
    EXPECT_FALSE(texture.LoadImage(garbage));
    EXPECT_EQ(texture.Width(), 2);
    EXPECT_EQ(texture.Height(), 3);
    EXPECT_EQ(texture.Pixels().size(), 2u * 3u * 4u);
}

}  // namespace
}  // namespace bs::test
