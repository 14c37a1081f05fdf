#pragma once
// Draws the scene's UI widgets onto the screen, behind the GUI passes, each at the box
// the engine's canvas gives it (platform/ui_canvas.h), so the pointer hits what shows.
// A picture at the canvas centre or larger than the canvas covers the screen (a
// background); an image without a picture is a dark full-screen panel (a dialog mask).
// Texts are drawn at their font size in canvas units and fitted to their box: a
// button's caption shrinks to fit the button; another text shrinks to fit its width
// down to 60 % of its size, then wraps.
#include <map>

struct ImDrawList;
struct ImFont;

namespace bs {

class GlyphCoverage;
class LabelTable;
class TextureCache;

// Characters the fonts lack are noted in `coverage` for the next font atlas; with
// `labels`, every button caption and text is noted there with where it was drawn.
void PaintCanvas(ImDrawList& drawList, float screenWidth, float screenHeight, const std::map<int, ImFont*>& fonts,
                 TextureCache& textures, GlyphCoverage& coverage, LabelTable* labels);

}  // namespace bs
