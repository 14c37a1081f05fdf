/*
 * Keeps a frame's widgets in slots that later frames overwrite, and finds one by exact label or by
 * prefix. Only the first count_ slots are current; those after it hold stale widgets, so a walk
 * must stop there.
 */
#include "backends/window/label_table.h"

namespace bs {

void LabelTable::Note(const NotedWidget& widget) {
    if (widget.visible.width <= 0 || widget.visible.height <= 0) return;
    if (count_ == entries_.size()) entries_.emplace_back();
    NotedWidget& entry = entries_[count_++];
    entry.label.assign(widget.label);
    entry.kind = widget.kind;
    entry.visible = widget.visible;
    entry.item = widget.item;
    entry.neededWidth = widget.neededWidth;
    entry.neededHeight = widget.neededHeight;
    entry.scrolled = widget.scrolled;
}

std::optional<Rect> LabelTable::Find(std::string_view pattern) const {
    const bool prefix = !pattern.empty() && pattern.back() == '*';
    // A bare "*" leaves an empty prefix, which matches the first widget noted.
    if (prefix) pattern.remove_suffix(1);
    for (std::size_t i = 0; i < count_; ++i) {
        const std::string_view label = entries_[i].label;
        if (prefix ? label.starts_with(pattern) : label == pattern) return entries_[i].visible;
    }
    return std::nullopt;
}

}  // namespace bs
