#include <gtest/gtest.h>

#include <string>

#include "platform/picture.h"
#include "tests/support/pictures/png_chunks.h"
#include "tests/support/pictures/test_jpeg.h"
#include "tests/support/pictures/test_png.h"

namespace bs::test {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)); }

// MakePng(2, 2)'s chunks with `edit` applied.
template <class Edit>
Bytes EditedPng(Edit edit) {
    auto chunks = PngChunks(MakePng(2, 2));
    edit(chunks);
    return PngFromChunks(chunks);
}

// A JPEG whose frame header declares another size than its data holds.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = MakeJpeg(8, 8);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(TextureLoadImage, DecodedSizeReplacesTheInitialOneAndPixelsAreRgbaTopRowFirst) {
    Texture texture(946, 2048);
    std::string error = "stale";
    ASSERT_TRUE(texture.LoadImage(MakePng(3, 2), &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(texture.Width(), 3);
    EXPECT_EQ(texture.Height(), 2);
    ASSERT_EQ(texture.Pixels().size(), 3u * 2u * 4u);
    // Pixel 4 is the second pixel of the second row.
    EXPECT_EQ(texture.Pixels()[4 * 4 + 0], 40);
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
        EXPECT_EQ(texture.Pixels()[3], c.expectedAlpha);
        // Grey spreads over red, green and blue.
        if (c.channels == 1) {
            EXPECT_EQ(texture.Pixels()[1 * 4 + 2], 10);
        }
    }
}

TEST(TextureLoadImage, JpegPicturesComeOutAsOpaqueRgba) {
    struct Case {
        const char* name;
        Bytes jpeg;
    };
    const Case cases[] = {{"rgb", MakeJpeg(5, 3, 3, 200)},
                          {"grey", MakeJpeg(5, 3, 1, 200)},
                          {"progressive", MakeJpeg(5, 3, 3, 200, true)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture(1, 1);
        std::string error;
        ASSERT_TRUE(texture.LoadImage(c.jpeg, &error)) << error;
        EXPECT_EQ(texture.Width(), 5);
        EXPECT_EQ(texture.Height(), 3);
        ASSERT_EQ(texture.Pixels().size(), 5u * 3u * 4u);
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(texture.Pixels()[channel], 200, 3);
        EXPECT_EQ(texture.Pixels()[3], 255);
    }
}

TEST(TextureLoadImage, PngWithoutAlphaChannelTakesItsTransparentColourAsAlpha) {
    // A 2 x 1 RGB picture whose second pixel is the colour tRNS names transparent.
    const Bytes png = PngFromChunks({{"IHDR", PngHeader(2, 1, 8, 2)},
                                     {"tRNS", {0, 9, 0, 9, 0, 9}},
                                     {"IDAT", Deflated({0, 1, 2, 3, 9, 9, 9})},
                                     {"IEND", {}}});
    Texture texture(1, 1);
    std::string error;
    ASSERT_TRUE(texture.LoadImage(png, &error)) << error;
    EXPECT_EQ(texture.Pixels(), (std::vector<std::uint8_t>{1, 2, 3, 255, 9, 9, 9, 0}));
}

TEST(TextureLoadImage, AnInterlacedPictureWithEmptyPassesDecodes) {
    // 1 x 1 interlaced: only the first of the seven passes holds a pixel.
    const Bytes png = PngFromChunks(
        {{"IHDR", PngHeader(1, 1, 8, 6, 1)}, {"IDAT", Deflated({0, 10, 20, 30, 40})}, {"IEND", {}}});
    Texture texture(5, 5);
    std::string error;
    ASSERT_TRUE(texture.LoadImage(png, &error)) << error;
    EXPECT_EQ(texture.Pixels(), (std::vector<std::uint8_t>{10, 20, 30, 40}));
}

// Damaged and hostile files, among them the kinds that made a general-purpose decoder
// offset a null pointer (PNG) or overflow a signed size (PNM): each is refused with a
// reason and leaves the texture as it was. The sanitizer build runs these too.
TEST(TextureLoadImage, DamagedAndHostileFilesAreRefusedWithAReason) {
    const Bytes png = MakePng(4, 4);
    const Bytes jpeg = MakeJpeg(16, 16);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;  // a part of the error
    };
    const Case cases[] = {
        {"empty", {}, "picture is empty"},
        {"text", Text("<html>404 Not Found</html>"), "not a PNG or JPEG"},
        {"random", {0x13, 0x37, 0x00, 0xff, 0x42, 0x99, 0x01, 0x02, 0x03}, "not a PNG or JPEG"},
        {"pnm with sizes past int", Text("P6\n2147483647 2147483647\n255\n\x01\x02"), "not a PNG or JPEG"},
        {"bmp", Text("BM\x36\0\0\0\0\0\0\0\x36\0\0\0"), "not a PNG or JPEG"},
        {"gif", Text("GIF89a\x01\0\x01\0\0\0\0"), "not a PNG or JPEG"},
        {"png signature only", Cut(png, 8), "PNG header"},
        {"png cut inside the header chunk", Cut(png, 20), "PNG header"},
        {"png cut inside the data", Cut(png, png.size() / 2), "PNG data"},
        {"png without data",
         EditedPng([](auto& chunks) { std::erase_if(chunks, [](auto& c) { return c.type == "IDAT"; }); }),
         "PNG data"},
        {"png header with a bad checksum", EditedPng([](auto& chunks) { chunks[0].badCrc = true; }), "checksum"},
        {"png without its end chunk", EditedPng([](auto& chunks) { chunks.pop_back(); }), "PNG data"},
        {"png data with a bad checksum",
         EditedPng([](auto& chunks) {
             for (auto& c : chunks)
                 if (c.type == "IDAT") c.badCrc = true;
         }),
         "checksum"},
        {"png data that is not deflate",
         EditedPng([](auto& chunks) {
             for (auto& c : chunks)
                 if (c.type == "IDAT") c.data = {1, 2, 3, 4, 5, 6, 7, 8};
         }),
         "PNG data"},
        {"png data shorter than the picture",
         EditedPng([](auto& chunks) { chunks[0].data = PngHeader(64, 64); }), "PNG data"},
        {"png data chunk longer than the file",
         [&] {
             Bytes bytes = Cut(png, 33);
             bytes.insert(bytes.end(), {0x7f, 0xff, 0xff, 0xff, 'I', 'D', 'A', 'T', 0x78, 0x9c});
             return bytes;
         }(),
         "PNG"},
        {"png of zero width", EditedPng([](auto& chunks) { chunks[0].data = PngHeader(0, 2); }), "PNG header"},
        {"png of zero height", EditedPng([](auto& chunks) { chunks[0].data = PngHeader(2, 0); }), "PNG header"},
        {"png with a bad bit depth", EditedPng([](auto& chunks) { chunks[0].data = PngHeader(2, 2, 3, 2); }),
         "PNG header"},
        {"png palette picture without a palette",
         EditedPng([](auto& chunks) { chunks[0].data = PngHeader(2, 2, 8, 3); }), "PNG"},
        {"png declaring sides past the limit",
         EditedPng([](auto& chunks) { chunks[0].data = PngHeader(100000, 100000); }),
         "picture of 100000 x 100000 pixels is too large: a side may have at most 8192 pixels"},
        {"png declaring more pixels than the limit",
         EditedPng([](auto& chunks) { chunks[0].data = PngHeader(8000, 8000); }),
         "picture of 8000 x 8000 pixels is too large: it may have at most 16777216 pixels"},
        {"jpeg signature only", Cut(jpeg, 3), "JPEG"},
        {"jpeg cut inside the data", Cut(jpeg, jpeg.size() - 40), "JPEG"},
        {"jpeg of zero height", JpegDeclaring(16, 0), "JPEG"},
        {"jpeg declaring more pixels than the limit", JpegDeclaring(60000, 60000),
         "picture of 60000 x 60000 pixels is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture(946, 2048);
        std::string error;
        EXPECT_FALSE(texture.LoadImage(c.bytes, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(texture.Width(), 946);
        EXPECT_EQ(texture.Height(), 2048);
        EXPECT_TRUE(texture.Pixels().empty());
    }
}

TEST(TextureLoadImage, LimitsAreCheckedAgainstTheDeclaredSize) {
    struct Case {
        const char* name;
        PictureLimits limits;
        bool loads;
        const char* reason;
    };
    const Case cases[] = {
        {"within both", {64, 64 * 32}, true, ""},
        {"a side past the limit", {63, 64 * 64}, false, "a side may have at most 63 pixels"},
        {"more pixels than the limit", {64, 64 * 32 - 1}, false, "it may have at most 2047 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Bytes& picture : {MakePng(64, 32), MakeJpeg(64, 32)}) {
            Texture texture(1, 1);
            std::string error;
            EXPECT_EQ(texture.LoadImage(picture, &error, c.limits), c.loads);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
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
