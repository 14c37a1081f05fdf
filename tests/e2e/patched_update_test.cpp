// Updates answered by patches, through the built program: a device that holds the
// earlier release's copies downloads patches in place of the changed files and stores
// exactly what whole downloads would have stored; any patch that cannot be used costs
// one line and the whole file, and the boot goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/patch.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

// Plays the server and the device in turn: Publish puts a release of the example game on a local
// content server, and Boot runs the built program on a data folder that lasts through the test.
// Boot then refreshes `log`, `report` and `requested`, so every check that reads them speaks of
// the latest boot only. An update needs the order publish, boot, change, publish, boot, because
// the first boot stores the copies that patches start from. Fault tests spoil the server's files
// between the second publish and the boot after it; the bundle fixture adds the same steps for the
// base bundle.
constexpr const char* kNotUsed = "not used (";

// The index entry that rebuilds a changed assembly from the copy of version `from`.
nlohmann::json& EntryOf(nlohmann::json& index, const std::string& assembly, const std::string& from) {
    // The underscores on both sides make the assembly name match whole, as in
    // `1.0.2_GameLib.dll_<digest>.bytes`. Entries whose `from` equals their `md5` are passed over,
    // as they do not describe a change. The result refers into `index`, so edits through it change
    // the caller's document.
    for (auto& entry : index["patches"])
        if (entry["file"].get<std::string>().find("_" + assembly + "_") != std::string::npos &&
            entry["fromVersion"] == from && entry["from"] != entry["md5"])
            return entry;
    ADD_FAILURE() << "no patch of " << assembly << " from " << from;
    // A reference must be returned even after the failure is recorded, so it goes to a null value
    // that outlives the call.
    static nlohmann::json none;
    return none;
}

class PatchedUpdateTest : public ::testing::Test {
protected:
    int Bootshell(const std::vector<std::string>& args) {
        return RunBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt");
    }
    std::string Output() const { return ReadText(work.Path() / "out.txt"); }

    // Writes the version into the game's code and both version settings, saves the source and
    // publishes it. Changes to the code or to `source.settings` must be made before this call to
    // be part of the release; `extra` holds further publish arguments, such as the signing key.
    void Publish(const std::string& version, const std::vector<std::string>& extra = {}) {
        // The game says which version it is.
        std::string mainCode = ReadText(source.Path() / "code/MainCode.lua");
        // 17 is the length of `local VERSION = "`, so `quote` is the index of the version's first
        // character. For `1.0.1` the next line replaces the five characters up to the closing
        // quote.
        const std::size_t quote = mainCode.find("local VERSION = \"") + 17;
        mainCode.replace(quote, mainCode.find('"', quote) - quote, version);
        WriteText(source.Path() / "code/MainCode.lua", mainCode);
        source.settings["version"] = version;
        source.settings["bundlesversion"] = version;
        source.Save();
        std::vector<std::string> args = PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl());
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(Bootshell(args), 0) << Output();
    }
    // A changed line in each code assembly, as a release that fixes two functions.
    void ChangeCode(const std::string& mark) {
        // The added line is a Lua comment, so the files' bytes change but the game's behaviour
        // does not. A second release in the same test passes another mark.
        for (const char* file : {"code/GameLib.lua", "code/MainCode.lua"})
            WriteText(source.Path() / file, ReadText(source.Path() / file) + "\n-- " + mark + "\n");
    }

    // Boots with a report; the paths asked for (leading slashes dropped) go to `requested`.
    int Boot() {
        // The server's request log keeps growing through the test; the count taken here leaves out
        // what earlier boots asked for.
        const std::size_t before = server.RequestLog().size();
        const std::string logPath = (work.Path() / "run.log").string();
        const std::string reportPath = (work.Path() / "report.json").string();
        const int status = Bootshell(RunArguments({.cdn = server.BaseUrl(),
                                                   .package = package.Path().string(),
                                                   .data = data.Path().string(),
                                                   .log = logPath,
                                                   .report = reportPath}));
        // These reads come before the status is returned, so a caller's failed assertion can print
        // the log of this very boot.
        log = ReadText(logPath);
        report = nlohmann::json::parse(ReadText(reportPath));
        requested.clear();
        const auto requests = server.RequestLog();
        // `//HotUpdate/a` is kept as `HotUpdate/a`, the form in which the tests build their paths.
        // As this is a set, a path asked for twice appears once, and the order of requests is
        // lost.
        for (std::size_t i = before; i < requests.size(); ++i)
            requested.insert(requests[i].substr(requests[i].find_first_not_of('/')));
        return status;
    }

    nlohmann::json PatchIndex(const std::string& version) const {
        return nlohmann::json::parse(ReadText(server.Root() / ("HotUpdate/patches_" + version + ".json")));
    }
    void WritePatchIndex(const std::string& version, const nlohmann::json& index) {
        // The index is written out anew from the parsed document, so its bytes may differ from the
        // published ones even if no value changed. In a signed release a change of one byte is
        // enough to have it refused.
        server.WriteFile("HotUpdate/patches_" + version + ".json", index.dump(2) + "\n");
    }
    std::string VersionedFile(const std::string& version, const std::string& assembly) const {
        // The manifest gives the last part of the name: under the key `GameLib.dll.bytes` it holds
        // the value that stands between the assembly's name and `.bytes`. Release 1.0.2 thus
        // serves `1.0.2_GameLib.dll_<value>.bytes`.
        const auto manifest = nlohmann::json::parse(ReadText(server.Root() / ("HotUpdate/dll_" + version + ".json")));
        return version + "_" + assembly + "_" + manifest[assembly + ".bytes"].get<std::string>() + ".bytes";
    }

    // Looks for a plain substring in the log of the latest boot and returns the matching lines
    // whole, in log order, so that callers can check both their number and their text.
    std::vector<std::string> Lines(const std::string& needle) const {
        std::vector<std::string> found;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos) found.push_back(line);
        return found;
    }
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> errors;
        // The line about the missing native host is the one error that does not count here; any
        // other error line fails the tests that expect an empty list.
        for (const std::string& line : Lines("\terror\t"))
            if (line.find("no native host is attached") == std::string::npos) errors.push_back(line);
        return errors;
    }
    // Every hot-update file of the version in the data folder is the served one, byte for byte.
    void ExpectStoredAsServed(const std::string& version) const {
        // The list includes VelmAndroidJni.dll, which ChangeCode leaves alone, so files without a
        // code change must be stored under the new version's name too. A failed assertion ends
        // this helper but not the test that called it.
        for (const char* assembly : {"VelmAndroidJni.dll", "GameLib.dll", "MainCode.dll"}) {
            const std::string file = VersionedFile(version, assembly);
            ASSERT_TRUE(std::filesystem::exists(data.Path() / file)) << file;
            EXPECT_EQ(ReadBytes(data.Path() / file), ReadBytes(server.Root() / "HotUpdate" / file)) << file;
        }
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data;
    TempDir work;
    std::string log;
    nlohmann::json report;
    std::set<std::string> requested;
};

TEST_F(PatchedUpdateTest, AnUpdateIsPatchedAndStoresWhatWholeDownloadsWould) {
    Publish("1.0.1");
    ASSERT_EQ(Boot(), 0) << log;
    EXPECT_FALSE(requested.contains("HotUpdate/patches_1.0.1.json")) << "a fresh install asks for no patch index";
    // The change must come before Publish, which packs the source as it then stands; the device
    // still holds the copies stored by the first boot.
    ChangeCode("fixed");
    Publish("1.0.2");
    ASSERT_EQ(Boot(), 0) << Output() << log;

    EXPECT_NE(log.find("Example game 1.0.2 started"), std::string::npos) << log;
    ExpectStoredAsServed("1.0.2");
    for (const char* assembly : {"VelmAndroidJni.dll", "GameLib.dll", "MainCode.dll"})
        EXPECT_FALSE(requested.contains("HotUpdate/" + VersionedFile("1.0.2", assembly))) << assembly << " came whole";
    // The lines a whole download writes, and none of its own.
    for (const char* assembly : {"GameLib.dll", "MainCode.dll"})
        EXPECT_EQ(Lines("connectSuccess " + server.BaseUrl() + "HotUpdate/" + VersionedFile("1.0.2", assembly)).size(), 1u);
    EXPECT_EQ(Lines(kNotUsed), std::vector<std::string>{});
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});

    // The report: what each patch started from, and what they saved in all.
    std::uint64_t patchBytes = 0, wholeBytes = 0;
    // The sums run over the whole index, so the equality below holds only if the run used each
    // entry. An entry with a `servedSize` of 1000 and a `patchSize` of 100 adds 900 to the
    // expected saving.
    const nlohmann::json index = PatchIndex("1.0.2");
    for (const auto& entry : index["patches"]) {
        patchBytes += entry["patchSize"].get<std::uint64_t>();
        wholeBytes += entry["servedSize"].get<std::uint64_t>();
    }
    int patched = 0;
    for (const auto& request : report["requests"]) {
        const bool isPatch = request["url"].get<std::string>().ends_with(".patch");
        // Every request is checked, not just patches: a request for anything else must carry a
        // null `patched_from`.
        EXPECT_EQ(request["patched_from"], isPatch ? nlohmann::json("1.0.1") : nlohmann::json()) << request["url"];
        patched += isPatch;
    }
    EXPECT_EQ(patched, 3);
    EXPECT_EQ(report["bytes_saved"].get<std::uint64_t>(), wholeBytes - patchBytes);
    EXPECT_NE(Output().find(" saved by patches"), std::string::npos) << Output();

    // The next start uses the stored copies as it would downloaded ones.
    ASSERT_EQ(Boot(), 0) << log;
    EXPECT_EQ(Lines("缓存persistentDataPath中加载assembly").size(), 2u) << log;
    EXPECT_FALSE(requested.contains("HotUpdate/patches_1.0.2.json")) << "an up-to-date device asks for no patch index";
}

// Each fault leaves one line for the file it touched, that file whole from the content
// server, and a boot like any other.
struct FaultCase {
    const char* what;
    // Spoils the patch of GameLib.dll from 1.0.1 on the server; `entry` is its index entry.
    std::function<void(PatchedUpdateTest&, nlohmann::json& index, nlohmann::json& entry)> spoil;
    // Text that the single "not used" line must contain. It ties each fault to the check that
    // should catch it, so a patch refused for some other reason fails the test.
    const char* line;
};

// The spoiling functions are lambdas outside the fixture and cannot reach its protected `server`;
// the two public methods here give them the access they need.
class PatchFaultTest : public PatchedUpdateTest, public ::testing::WithParamInterface<FaultCase> {
public:
    void Write(const std::string& path, const Bytes& bytes) { server.WriteFile(path, bytes); }
    std::filesystem::path Served(const std::string& path) const { return server.Root() / path; }
};

TEST_P(PatchFaultTest, FallsBackOnTheWholeFileWithOneLine) {
    Publish("1.0.1");
    // Stores the 1.0.1 copies; without them the second boot would have no base to patch from.
    ASSERT_EQ(Boot(), 0) << log;
    ChangeCode("fixed");
    Publish("1.0.2");
    nlohmann::json index = PatchIndex("1.0.2");
    // `entry` points into `index`, so what `spoil` changes in it reaches the server through
    // WritePatchIndex. That write therefore has to come after `spoil` and before the boot.
    nlohmann::json& entry = EntryOf(index, "GameLib.dll", "1.0.1");
    GetParam().spoil(*this, index, entry);
    WritePatchIndex("1.0.2", index);

    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_NE(log.find("Example game 1.0.2 started"), std::string::npos) << log;
    const std::string gameLib = VersionedFile("1.0.2", "GameLib.dll");
    EXPECT_TRUE(requested.contains("HotUpdate/" + gameLib));
    EXPECT_FALSE(requested.contains("HotUpdate/" + VersionedFile("1.0.2", "MainCode.dll")))
        << "the other file is still patched";
    const std::vector<std::string> lines = Lines(kNotUsed);
    // Stops here if the count is wrong, since the checks below read `lines[0]`. One line also
    // means that the untouched patches caused none.
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_NE(lines[0].find("patch for " + gameLib + " not used"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().line), std::string::npos) << lines[0];
    // Falling back is logged as information and leaves no error line, as the boot still gets its
    // file.
    EXPECT_NE(lines[0].find("\tinfo\t"), std::string::npos) << lines[0];
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
    ExpectStoredAsServed("1.0.2");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PatchFaultTest,
    ::testing::Values(
        FaultCase{"damaged",
                  [](PatchedUpdateTest& t, nlohmann::json&, nlohmann::json& entry) {
                      // The parameter type names the base fixture, as PatchFaultTest is declared
                      // after FaultCase. The cast holds because PatchFaultTest's own test body
                      // passes `*this`.
                      auto& test = static_cast<PatchFaultTest&>(t);
                      Bytes patch = ReadBytes(test.Served(entry["patch"]));
                      // XOR with a value other than zero always changes the byte, and the length
                      // stays the same. The index keeps the old `patchMd5`, so the patch no longer
                      // matches it.
                      patch[patch.size() / 2] ^= 0x5a;
                      test.Write(entry["patch"], patch);
                  },
                  "the patch is not the one its index names"},
        FaultCase{"for another base",
                  [](PatchedUpdateTest& t, nlohmann::json& index, nlohmann::json& entry) {
                      // MainCode's patch, offered as GameLib's (its index entry agrees).
                      auto& test = static_cast<PatchFaultTest&>(t);
                      // Taken as a copy, not a reference: only GameLib's entry is to change, and
                      // MainCode must still be patched.
                      const nlohmann::json other = EntryOf(index, "MainCode.dll", "1.0.1");
                      test.Write(entry["patch"], ReadBytes(test.Served(other["patch"])));
                      // With digest and size matching the swapped bytes, the patch passes for the
                      // one the index names. The refusal has to come from using it on GameLib's
                      // copy, for which it was not made.
                      entry["patchMd5"] = other["patchMd5"];
                      entry["patchSize"] = other["patchSize"];
                  },
                  "patch refused"},
        FaultCase{"missing",
                  [](PatchedUpdateTest& t, nlohmann::json&, nlohmann::json& entry) {
                      // The index still names the patch, so the boot asks for it and the request
                      // itself fails.
                      std::filesystem::remove(static_cast<PatchFaultTest&>(t).Served(entry["patch"]));
                  },
                  "connectError"},
        FaultCase{"a result that fails its digest",
                  [](PatchedUpdateTest& t, nlohmann::json&, nlohmann::json& entry) {
                      // A sound patch from the right base to other bytes.
                      auto& test = static_cast<PatchFaultTest&>(t);
                      const std::string from = entry["from"];
                      // The served file is a gzip member, and the patch is made between unpacked
                      // contents, so the base has to be unpacked first.
                      const Bytes base = GunzipMember(ReadBytes(test.Served(entry["fromFile"])));
                      Bytes other = base;
                      // One byte more than the base is enough to make the result differ from the
                      // file that the entry describes.
                      other.push_back('\n');
                      const Bytes patch = MakePatch(base, other);
                      test.Write(entry["patch"], patch);
                      // The entry has to describe the new patch, or the boot would stop at the
                      // patch's own digest and never reach the check of the rebuilt file.
                      entry["patchMd5"] = Md5Hex(patch);
                      entry["patchSize"] = patch.size();
                  },
                  "the patched file's MD5"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // GoogleTest allows no spaces in test names, so only letters and digits are kept: `for
        // another base` becomes `foranotherbase`. Two cases must not end up with the same name.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST_F(PatchedUpdateTest, APlayerTwoVersionsBehindPatchesFromItsOwnCopy) {
    Publish("1.0.1");
    ASSERT_EQ(Boot(), 0) << log;
    ChangeCode("one");
    Publish("1.0.2");  // never booted here
    ChangeCode("two");
    Publish("1.0.3");
    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_NE(log.find("Example game 1.0.3 started"), std::string::npos) << log;
    ExpectStoredAsServed("1.0.3");
    // Requests without a patch have a null here and are skipped. The set folds equal versions
    // together, so the comparison below proves that patches were used and that none started from
    // 1.0.2, which this device never had.
    std::set<std::string> from;
    for (const auto& request : report["requests"])
        if (!request["patched_from"].is_null()) from.insert(request["patched_from"]);
    EXPECT_EQ(from, std::set<std::string>{"1.0.1"});
    EXPECT_EQ(Lines(kNotUsed), std::vector<std::string>{});
}

TEST_F(PatchedUpdateTest, ASignedReleaseRefusesAPatchIndexItDoesNotCover) {
    ASSERT_EQ(Bootshell({"keygen", "--out", work.Path().string()}), 0) << Output();
    const std::string key = (work.Path() / "release_key_private.pem").string();
    source.settings["published"] = "2024-05-01T12:00:00Z";
    source.settings["sequence"] = 1;
    Publish("1.0.1", {"--sign", key});
    ASSERT_EQ(Boot(), 0) << log;
    ChangeCode("fixed");
    // The second release carries a higher sequence than the first. It is set before Publish, which
    // saves the settings.
    source.settings["sequence"] = 2;
    Publish("1.0.2", {"--sign", key});

    // Patched as long as the index is the one the release signed.
    TempDir before;
    // Keeps the device as it was with 1.0.1, because the next boot updates the data folder and the
    // second half needs the same starting point.
    std::filesystem::copy(data.Path(), before.Path(), std::filesystem::copy_options::recursive);
    ASSERT_EQ(Boot(), 0) << log;
    EXPECT_TRUE(requested.contains("HotUpdate/patches_1.0.2.json"));
    EXPECT_GT(report["bytes_saved"].get<std::uint64_t>(), 0u);

    // One byte more, and every file of the release comes whole.
    std::filesystem::remove_all(data.Path());
    // The folder has to be emptied first: copying without an overwrite option fails on files that
    // already exist, and leftover 1.0.2 copies would leave nothing to update.
    std::filesystem::copy(before.Path(), data.Path(), std::filesystem::copy_options::recursive);
    // A trailing space leaves the JSON valid with the same content, so only the release check over
    // the file's bytes can refuse it.
    server.WriteFile("HotUpdate/patches_1.0.2.json", ReadText(server.Root() / "HotUpdate/patches_1.0.2.json") + " ");
    ASSERT_EQ(Boot(), 0) << Output() << log;
    const std::vector<std::string> lines = Lines(kNotUsed);
    // The index is refused as a whole, which gives one line for the release and not one for each
    // file.
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_NE(lines[0].find("patch index not used (release check failed: HotUpdate/patches_1.0.2.json"),
              std::string::npos)
        << lines[0];
    for (const auto& request : report["requests"])
        EXPECT_FALSE(request["url"].get<std::string>().ends_with(".patch")) << request["url"];
    EXPECT_EQ(report["bytes_saved"], 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
    ExpectStoredAsServed("1.0.2");
}

// The base bundle keeps its name across releases: its patch starts from the copy kept
// with its validators, and the rebuilt copy is kept with the bundle's current ones.
class BundlePatchTest : public PatchedUpdateTest {
protected:
    // The same string serves as the path under the server's root, the end of the address and the
    // `file` value in the patch index.
    static constexpr const char* kBundle = "StreamingAssets/AssetBundles/base.bundle";

    // A release whose bundle has a large part that stays, so a change patches small.
    void PublishFirst(const std::vector<std::string>& extra = {}) {
        std::string filler;
        // Each round adds 32 hex digits and a line break, so the text is 2000 × 33 = 66,000 bytes.
        // It is the same in every run, and its lines do not repeat, so it stays bulky.
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            filler += Md5Hex(Bytes(n.begin(), n.end())) + "\n";
        }
        WriteText(source.Path() / "bundles/base/atlas.txt", filler);
        Publish("1.0.1", extra);
        ASSERT_EQ(Boot(), 0) << log;
        // The bundle tests build on this: the kept copy and its validators must be in place before
        // the update is published.
        ASSERT_TRUE(std::filesystem::exists(data.Path() / "base.bundle.validators"));
    }
    void PublishChange(const std::vector<std::string>& extra = {}) {
        // A small new file goes in beside the large atlas text, which stays as it was, so most of
        // the bundle's content carries over.
        WriteText(source.Path() / "bundles/base/notes.txt", "a new picture\n");
        ChangeCode("fixed");
        Publish("1.0.2", extra);
    }
    nlohmann::json BundleEntryOf(const nlohmann::json& index) const {
        // The bundle's `file` is compared whole, as its name holds no version or digest;
        // `fromVersion` alone tells its entries apart. The caller gets a copy, so editing it would
        // not change the index.
        for (const auto& entry : index["patches"])
            if (entry["file"] == kBundle && entry["fromVersion"] == "1.0.1") return entry;
        ADD_FAILURE() << "no patch of the base bundle from 1.0.1";
        return {};
    }
    // What the run downloaded of the whole bundle, and how the content server answered.
    std::uint64_t BundleBytes() const {
        // Adds up all requests for the bundle's own address; patches have other addresses and do
        // not count. Zero means that no byte of the bundle itself was downloaded, even if it was
        // asked about.
        std::uint64_t bytes = 0;
        for (const auto& request : report["requests"])
            if (request["url"] == server.BaseUrl() + kBundle) bytes += request["bytes"].get<std::uint64_t>();
        return bytes;
    }
    std::vector<long> BundleCodes() const {
        std::vector<long> codes;
        for (const auto& request : report["requests"])
            if (request["url"] == server.BaseUrl() + kBundle) codes.push_back(request["code"].get<long>());
        return codes;
    }
    // The methods tell a HEAD, which asks for headers only, from a GET; the byte count alone could
    // not tell a HEAD from a GET answered with 304.
    std::vector<std::string> BundleMethods() const {
        std::vector<std::string> methods;
        for (const auto& request : report["requests"])
            if (request["url"] == server.BaseUrl() + kBundle) methods.push_back(request["method"].get<std::string>());
        return methods;
    }
    void ExpectBundleKeptAsServed() const {
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both bundles.
        EXPECT_TRUE(ReadBytes(data.Path() / "base.bundle") == ReadBytes(server.Root() / kBundle))
            << "the kept bundle is not the served one";
        EXPECT_TRUE(std::filesystem::exists(data.Path() / "base.bundle.validators"));
    }
    // The one line that says the patch was not used, and why; then the bundle came whole,
    // with no error, and is kept as served.
    void ExpectBundleCameWholeAfter(const std::string& reason) const {
        const std::vector<std::string> lines = Lines(kNotUsed);
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_NE(lines[0].find("\tinfo\t"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("patch for base.bundle not used (" + reason + ")"), std::string::npos) << lines[0];
        // The sum must equal the file's size, so a partial download or a second whole one would
        // both fail here.
        EXPECT_EQ(BundleBytes(), ReadBytes(server.Root() / kBundle).size());
        EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
        ExpectBundleKeptAsServed();
    }
};

TEST_F(BundlePatchTest, APatchedBundleIsKeptWithItsValidatorsAndRevalidatedNextStart) {
    PublishFirst();
    PublishChange();
    const nlohmann::json entry = BundleEntryOf(PatchIndex("1.0.2"));
    // Checks the set-up before the boot: for a bundle of 80,000 bytes the patch must be under
    // 20,000. A patch near the bundle's size would show little.
    ASSERT_LT(entry["patchSize"].get<std::uint64_t>(), entry["size"].get<std::uint64_t>() / 4);

    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_NE(log.find("Example game 1.0.2 started"), std::string::npos) << log;
    EXPECT_EQ(BundleBytes(), 0u) << "the bundle came whole";
    // The patch's answer does not carry the bundle's validators, so they are asked for with a HEAD
    // and kept beside the rebuilt copy. The next start needs them to get a 304.
    EXPECT_EQ(BundleMethods(), std::vector<std::string>{"HEAD"}) << "only its validators were asked for";
    EXPECT_TRUE(requested.contains(entry["patch"].get<std::string>()));
    ExpectBundleKeptAsServed();
    ExpectStoredAsServed("1.0.2");
    EXPECT_EQ(Lines(kNotUsed), std::vector<std::string>{});
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
    // Stays false if the patch was never requested, so the check covers both the request and its
    // recorded base.
    bool recorded = false;
    for (const auto& request : report["requests"])
        if (request["url"] == server.BaseUrl() + entry["patch"].get<std::string>())
            recorded = request["patched_from"] == "1.0.1";
    EXPECT_TRUE(recorded) << report["requests"];

    // Unchanged since: a 304, and not a byte of it.
    ASSERT_EQ(Boot(), 0) << log;
    EXPECT_NE(log.find("Example game 1.0.2 started"), std::string::npos) << log;
    // The list has one element, so the 304 settled it: no second request followed to fetch the
    // bundle whole.
    EXPECT_EQ(BundleCodes(), std::vector<long>{304});
    EXPECT_EQ(BundleMethods(), std::vector<std::string>{"GET"});
    EXPECT_EQ(BundleBytes(), 0u);
    ExpectBundleKeptAsServed();
}

TEST_F(BundlePatchTest, ADamagedBundlePatchFallsBackOnTheWholeBundle) {
    PublishFirst();
    PublishChange();
    const nlohmann::json entry = BundleEntryOf(PatchIndex("1.0.2"));
    Bytes patch = ReadBytes(server.Root() / entry["patch"].get<std::string>());
    // Only the patch is changed; the index still holds the digest of the published one, which is
    // how the damage is noticed.
    patch[patch.size() / 2] ^= 0x5a;
    server.WriteFile(entry["patch"].get<std::string>(), patch);

    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_NE(log.find("Example game 1.0.2 started"), std::string::npos) << log;
    ExpectBundleCameWholeAfter("the patch is not the one its index names");
    ExpectStoredAsServed("1.0.2");
}

TEST_F(BundlePatchTest, ASignedReleasePatchesTheBundleOnlyWithThePatchItCovers) {
    ASSERT_EQ(Bootshell({"keygen", "--out", work.Path().string()}), 0) << Output();
    const std::string key = (work.Path() / "release_key_private.pem").string();
    source.settings["published"] = "2024-05-01T12:00:00Z";
    source.settings["sequence"] = 1;
    PublishFirst({"--sign", key});
    source.settings["sequence"] = 2;
    PublishChange({"--sign", key});
    TempDir before;
    // Saved before the update, so the second half can replay it from the same kept bundle and
    // validators.
    std::filesystem::copy(data.Path(), before.Path(), std::filesystem::copy_options::recursive);
    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_EQ(BundleBytes(), 0u) << "the bundle came whole";
    ExpectBundleKeptAsServed();

    // A sound patch from the same copy to other bytes, in place of the one the release
    // covers: refused, and the bundle comes whole.
    std::filesystem::remove_all(data.Path());
    std::filesystem::copy(before.Path(), data.Path(), std::filesystem::copy_options::recursive);
    const nlohmann::json entry = BundleEntryOf(PatchIndex("1.0.2"));
    // The kept bundle is used as it lies on disk, without the unpacking that the code files need.
    // It is read after the folder is restored, so it is the 1.0.1 copy.
    const Bytes base = ReadBytes(data.Path() / "base.bundle");
    Bytes other = ReadBytes(server.Root() / kBundle);
    // Flipping the lowest bit of the last byte gives a target of the same length that is not the
    // release's bundle. The patch made from it is well formed and fits the base, so only its
    // digest, which the index does not name, gives it away.
    other.back() ^= 1;
    server.WriteFile(entry["patch"].get<std::string>(), MakePatch(base, other));
    ASSERT_EQ(Boot(), 0) << Output() << log;
    EXPECT_NE(log.find("Example game 1.0.2 started"), std::string::npos) << log;
    ExpectBundleCameWholeAfter("the patch is not the one its index names");
}

}  // namespace
}  // namespace bs::test
