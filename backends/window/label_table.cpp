#include "backends/window/label_table.h"

namespace bs {

void LabelTable::Note(std::string_view label, Rect rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    if (count_ == entries_.size()) entries_.emplace_back();
    Entry& entry = entries_[count_++];
    entry.label.assign(label);
    entry.rect = rect;
}

std::optional<Rect> LabelTable::Find(std::string_view pattern) const {
    const bool prefix = !pattern.empty() && pattern.back() == '*';
    if (prefix) pattern.remove_suffix(1);
    for (std::size_t i = 0; i < count_; ++i) {
        const std::string_view label = entries_[i].label;
        if (prefix ? label.starts_with(pattern) : label == pattern) return entries_[i].rect;
    }
    return std::nullopt;
}

}  // namespace bs
