/*
 * Packs named entries into a zip archive held in memory, and adds the marker entry that turns such
 * an archive into a bundle. The fixture supplies a component that tests can run routines on.
 */
#pragma once
// Bundles made in memory with libzip, and a test engine to open and instantiate them.
#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/bundle.h"
#include "platform/engine.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {

using Entries = std::vector<std::pair<std::string, Bytes>>;

inline Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A zip archive of the entries, deflated, as the `zip` tool writes them.
inline Bytes MakeZip(const Entries& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    // zip_close gives up the archive's hold on the buffer. This extra reference keeps it readable
    // afterwards, and zip_source_free drops it.
    zip_source_keep(buffer);
    for (auto& [name, content] : entries) {
        // The source refers to the content without copying it, so the entries must live until
        // zip_close has written them.
        zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), file, ZIP_FL_OVERWRITE);
        EXPECT_GE(index, 0) << name;
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    Bytes out;
    zip_stat_t stat;
    zip_source_open(buffer);
    zip_source_stat(buffer, &stat);
    out.resize(stat.size);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// Takes its own copy of the entries, so adding the marker leaves the caller's list unchanged.
inline Bytes MakeBundle(Entries entries) {
    entries.emplace_back(std::string(Bundle::MarkerName), TextBytes(R"({"format": 1})"));
    return MakeZip(entries);
}

class BundleFixture : public EngineFixture {
protected:
    // A component to run routines on.
    Component& Owner() {
        // Created on first use; later calls in the same test return the same component.
        if (!owner_) owner_ = Ref<Component>(GameObject::Create("Owner").AddComponent<Component>());
        return *owner_;
    }

private:
    Ref<Component> owner_;
};

}  // namespace bs::test
