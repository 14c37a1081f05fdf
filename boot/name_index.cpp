#include "boot/name_index.h"

namespace bs {

bool NameIndex::Contains(const std::vector<std::string>& list, const std::string& name) {
    // Emptied, or changed some other way than at its end: read again from the start.
    if (list.size() < covered_ || (covered_ > 0 && !names_.count(list[covered_ - 1]))) {
        names_.clear();
        covered_ = 0;
    }
    for (; covered_ < list.size(); ++covered_) names_.insert(list[covered_]);
    return names_.count(name) > 0;
}

}  // namespace bs
