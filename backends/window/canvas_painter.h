#pragma once
// Draws the scene's UI widgets onto the screen, behind the GUI passes. Widgets are
// placed on a 1920 x 1080 reference canvas centred on the screen and scaled to fit;
// an object's anchored position is its centre, relative to its parent's. A picture
// at the canvas centre or larger than the canvas covers the screen (a background);
// an image without a picture is a dark full-screen panel (a dialog mask).
#include <map>

struct ImDrawList;
struct ImFont;

namespace bs {

class GlyphCoverage;
class TextureCache;

// Characters the fonts lack are noted in `coverage` for the next font atlas.
void PaintCanvas(ImDrawList& drawList, float screenWidth, float screenHeight, const std::map<int, ImFont*>& fonts,
                 TextureCache& textures, GlyphCoverage& coverage);

}  // namespace bs
