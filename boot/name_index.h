#pragma once
// Whether a list of names holds a name, without walking the list: a set kept in step
// with a list that only grows at its end or is emptied (the loader's list of metadata
// images handed over). A stage with thousands of images asks this for each of them.
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace bs {

class NameIndex {
public:
    bool Contains(const std::vector<std::string>& list, const std::string& name);

private:
    std::unordered_set<std::string> names_;
    std::size_t covered_ = 0;
};

}  // namespace bs
