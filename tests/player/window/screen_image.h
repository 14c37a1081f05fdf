#pragma once
// Screenshots read back for the window's program tests, and the comparisons they need.
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace bs::test {

struct ScreenImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Empty (width 0) when the file is missing or no PNG.
inline ScreenImage ReadScreenImage(const std::filesystem::path& path) {
    ScreenImage image;
    int channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(path.string().c_str(), &image.width, &image.height, &channels, 4), stbi_image_free);
    if (pixels) image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(image.width) * image.height * 4);
    return image;
}

inline std::size_t DistinctColours(const ScreenImage& image) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        colours.insert(image.rgba[i] << 16 | image.rgba[i + 1] << 8 | image.rgba[i + 2]);
    return colours.size();
}

// The share of the pixels of a's rectangle (x0, y0)-(x1, y1) that differ clearly (by more
// than 48 in a channel) from b's rectangle of the same size at (x0 + dx, y0 + dy).
inline double ChangedShare(const ScreenImage& a, const ScreenImage& b, int x0, int y0, int x1, int y1, int dx = 0,
                           int dy = 0) {
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs |= std::abs(a.At(x, y)[c] - b.At(x + dx, y + dy)[c]) > 48;
            changed += differs;
        }
    return static_cast<double>(changed) / ((x1 - x0) * (y1 - y0));
}

}  // namespace bs::test
