/*
 * Puts one NameIndex through a series of edits to the same list. The list is handed over with
 * every question and nobody announces a change, so the index has to notice edits by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/name_index.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

// The index answers as a walk of the list would, however the list changed between asks.
TEST(NameIndexTest, AnswersAsTheListDoesThroughGrowingEmptyingAndChangesInPlace) {
    NameIndex index;
    Strings list;
    EXPECT_FALSE(index.Contains(list, "A.dll.bytes"));
    list = {"A.dll.bytes", "B.dll.bytes"};
    EXPECT_TRUE(index.Contains(list, "B.dll.bytes"));
    list.push_back("C.dll.bytes");
    EXPECT_TRUE(index.Contains(list, "C.dll.bytes"));
    EXPECT_FALSE(index.Contains(list, "D.dll.bytes"));
    list.clear();
    EXPECT_FALSE(index.Contains(list, "A.dll.bytes")) << "emptied by the loader's clean-up";
    list = {"D.dll.bytes", "E.dll.bytes", "F.dll.bytes", "G.dll.bytes"};
    EXPECT_TRUE(index.Contains(list, "D.dll.bytes"));
    EXPECT_FALSE(index.Contains(list, "B.dll.bytes"));
    // The list keeps its four names here, so comparing lengths alone would miss the change and
    // still find G.
    list.back() = "H.dll.bytes";
    EXPECT_TRUE(index.Contains(list, "H.dll.bytes")) << "the last name replaced";
    EXPECT_FALSE(index.Contains(list, "G.dll.bytes"));
}

}  // namespace
}  // namespace bs::test
