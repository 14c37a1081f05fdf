#pragma once
// Where each labelled widget of a GUI frame was drawn: label -> the part of its
// rectangle that showed, in window pixels. Scripts click widgets by label through it.
// Kept cheap: entries (and their strings' storage) are reused from frame to frame,
// and widgets clipped out of sight are not noted at all.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui.h"

namespace bs {

class LabelTable {
public:
    // Forgets the last frame's widgets.
    void Clear() { count_ = 0; }
    void Note(std::string_view label, Rect rect);
    // The first widget noted whose label is `pattern`, or starts with what comes before
    // a trailing "*" ("FPS:*" for a label that carries a changing figure).
    std::optional<Rect> Find(std::string_view pattern) const;

private:
    struct Entry {
        std::string label;
        Rect rect;
    };
    std::vector<Entry> entries_;
    std::size_t count_ = 0;
};

}  // namespace bs
