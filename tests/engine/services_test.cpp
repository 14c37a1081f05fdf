// Services are stored under the kind the caller names and found by it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

// A minimal in-memory store that remembers one value. Writes land in `value` whatever their key,
// and only "k" reads it back, so a test can look at `value` to see which store a call reached.
class RecordingStore : public SettingsStore {
public:
    std::string GetString(const std::string& key) override { return key == "k" ? value : std::string(); }
    void SetString(const std::string&, const std::string& text) override { value = text; }
    std::string value;
};

// Takes a plain function pointer, so only lambdas without captures fit. A call that returns
// normally gives "no error", which differs from each expected message, so a missing throw fails
// the comparison.
std::string ErrorOf(void (*call)()) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

class ServicesTest : public EngineFixture {};

TEST_F(ServicesTest, AnImplementationProvidedUnderItsKindIsFoundByTheKind) {
    auto store = std::make_shared<RecordingStore>();
    ProvideService<SettingsStore>(store);
    Service<SettingsStore>().SetString("k", "v");
    EXPECT_EQ(store->value, "v");
    EXPECT_EQ(TryService<SettingsStore>(), store.get());
    EXPECT_EQ(TryService<RecordingStore>(), nullptr) << "stored under the named kind only";
}

TEST_F(ServicesTest, ASharedServiceOutlivesItsReplacement) {
    auto first = std::make_shared<RecordingStore>();
    ProvideService<SettingsStore>(first);
    // Watches the first store without owning it.
    std::weak_ptr<RecordingStore> watch = first;
    std::shared_ptr<SettingsStore> held = SharedService<SettingsStore>();
    // The test's own reference has to go first, or the final expired() check would fail whatever
    // the services did.
    first.reset();
    ProvideService<SettingsStore>(std::make_shared<RecordingStore>());
    EXPECT_FALSE(watch.expired()) << "the holder keeps the first one alive";
    held.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ServicesTest, AMissingKindIsNamedAsWrittenInCode) {
    EXPECT_EQ(ErrorOf([] { Service<SettingsStore>(); }), "no service provided for bs::SettingsStore");
    EXPECT_EQ(ErrorOf([] { SharedService<SettingsStore>(); }), "no service provided for bs::SettingsStore");
}

// Uses TEST instead of the fixture, so no engine exists. The wording must differ from that of a
// running engine which merely lacks the kind.
TEST(ServicesWithoutEngineTest, LookupsFindNothingAndSayThatNoEngineRuns) {
    EXPECT_EQ(TryService<SettingsStore>(), nullptr);
    EXPECT_EQ(ErrorOf([] { Service<SettingsStore>(); }), "no engine is running, so no bs::SettingsStore is provided");
    EXPECT_EQ(ErrorOf([] { ProvideService<SettingsStore>(nullptr); }),
              "no engine is running to provide bs::SettingsStore to");
}

}  // namespace
}  // namespace bs::test
