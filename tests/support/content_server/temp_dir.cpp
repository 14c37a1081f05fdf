/*
 * Creates a uniquely named folder, with mkdtemp writing the final name into the pattern itself,
 * and ignores removal errors because a destructor must not throw.
 */
#include "tests/support/content_server/temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "platform/error.h"

namespace bs::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bs-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Error("TempDir: cannot create a folder from " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace bs::test
