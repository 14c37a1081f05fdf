#pragma once
// Where each labelled widget of a frame was drawn: label -> the part of its rectangle
// that showed, in window pixels, with the whole rectangle and the room its text needs.
// Scripts click widgets by label through it, and list a frame's widgets to check that
// no caption is cut. Kept cheap: entries (and their strings' storage) are reused from
// frame to frame, and widgets clipped out of sight are not noted at all.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui.h"

namespace bs {

struct NotedWidget {
    std::string label;
    // "button", "toggle", "label", ... for the GUI's widgets; "canvas button",
    // "canvas text" for the scene's UI widgets.
    std::string_view kind;
    Rect visible;  // the part that showed
    Rect item;     // the whole widget
    // What its text needs to show whole, padding included.
    float neededWidth = 0;
    float neededHeight = 0;
    // Inside a scroll view, which may cut it on purpose.
    bool scrolled = false;
};

class LabelTable {
public:
    // Forgets the last frame's widgets.
    void Clear() { count_ = 0; }
    // A widget none of which shows is not noted.
    void Note(const NotedWidget& widget);
    // The first widget noted whose label is `pattern`, or starts with what comes before
    // a trailing "*" ("FPS:*" for a label that carries a changing figure).
    std::optional<Rect> Find(std::string_view pattern) const;
    // The frame's widgets in the order drawn.
    std::vector<NotedWidget> All() const { return {entries_.begin(), entries_.begin() + static_cast<long>(count_)}; }

private:
    std::vector<NotedWidget> entries_;
    std::size_t count_ = 0;
};

}  // namespace bs
