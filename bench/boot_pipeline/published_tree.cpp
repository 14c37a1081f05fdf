/*
 * Builds a game tree of a given shape, publishes it, and measures boots of it. The constructor
 * does the whole preparation in a fixed order: copy the example, add images, grow the scripts,
 * publish into the server's root, start the server, and measure the packed files. Boot then runs
 * the built program against that server and turns its JSON report into figures. Failures of the
 * publish or the boot are raised with the program's captured output.
 */
#include "bench/boot_pipeline/published_tree.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/bytes.h"
#include "platform/gzip.h"
#include "tests/support/program/run_program.h"

namespace bs::bench {

namespace {

// Text that packs about as well as real metadata does (a few to one).
void AppendFiller(std::string& text, std::size_t size, unsigned seed) {
    static const char* words[] = {"System", "Generic", "List", "Dictionary", "Int32", "String", "Object",
                                  "Method", "Field", "Type", "Assembly", "Module", "Token", "Signature",
                                  "Metadata", "Runtime", "Value", "Array", "Enum", "Delegate"};
    // The standard fixes this generator's sequence, and plain remainders avoid the distributions
    // that each library may implement differently, so a seed gives the same text everywhere.
    std::mt19937 random(seed);
    const std::size_t end = text.size() + size;
    while (text.size() < end) {
        text += words[random() % 20];
        text += static_cast<char>('0' + random() % 10);
        text += (random() % 8) ? ' ' : '\n';
    }
    // The last word usually runs past the end, so the text is cut to exactly `size` added bytes.
    text.resize(end);
}

// A metadata image of `size` bytes, written a megabyte at a time so a huge one is never
// whole in memory.
void WriteImage(const std::filesystem::path& path, const std::string& name, std::size_t size, unsigned seed) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string chunk = "BSMETA1\n" + name + "\n";
    // The header counts towards the size: for HeavyMeta0.dll it is 23 bytes, so a 4096-byte image
    // gets 4073 of filler. A size no larger than the header still gets one byte of filler.
    std::size_t left = size > chunk.size() ? size - chunk.size() : 1;
    for (unsigned part = 0; left > 0; ++part) {
        const std::size_t n = std::min<std::size_t>(left, 1 << 20);
        // Each part has its own seed, so a large image does not repeat one megabyte over and over.
        // Image 1 of 5,800,000 bytes is written in six parts, with seeds 7919 to 7924.
        AppendFiller(chunk, n, seed * 7919 + part);
        out << chunk;
        chunk.clear();
        left -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string GeneratedLuaFunctions(std::size_t bytes, unsigned seed, std::size_t* functions) {
    static const char* ops[] = {"+", "-", "*"};
    std::mt19937 random(seed);
    // The functions are fields of one table because Lua allows only 200 local variables in a
    // function, and megabytes of code need thousands of them.
    std::string code = "local BenchGenerated = {}\n";
    std::size_t count = 0;
    // The length is checked between functions, so the text can end up to one function longer than
    // `bytes`; a `bytes` of 0 gives the table line alone.
    while (code.size() < bytes) {
        ++count;
        // Gives a number from 1 to `below`, never 0, which keeps the generated `s % n` from
        // dividing by zero.
        const auto n = [&](unsigned below) { return std::to_string(1 + random() % below); };
        code += "BenchGenerated.f" + std::to_string(count) + " = function(a, b)\n";
        code += "    local s = a " + std::string(ops[random() % 3]) + " " + n(999) + " " + ops[random() % 3] + " b\n";
        code += "    if s > " + n(999) + " then s = s % " + n(99) + " end\n";
        code += "    return s, \"item_" + n(99999) + "\"\nend\n";
    }
    if (functions) *functions = count;
    return code;
}

PublishedTree::PublishedTree(const TreeShape& shape) {
    const std::filesystem::path source = work_.Path() / "source";
    std::filesystem::copy(std::string(BS_SOURCE_DIR) + "/examples/hello", source,
                          std::filesystem::copy_options::recursive);
    nlohmann::json publish = nlohmann::json::parse(std::ifstream(source / "publish.json"));
    // Both lists are replaced, so the published configuration names just the images generated
    // below, whatever the copied file listed.
    publish["aotWebDlls"] = nlohmann::json::array();
    publish["aheadOfTimeAssemblies"] = nlohmann::json::array();
    for (int i = 0; i < shape.metadataImages; ++i) {
        const std::string name = "HeavyMeta" + std::to_string(i) + ".dll";
        WriteImage(source / "metadata" / (name + ".bytes"), name, shape.imageBytes, static_cast<unsigned>(i));
        publish["aheadOfTimeAssemblies"].push_back(name);
        publish["aotWebDlls"].push_back({{"name", name}, {"image", "metadata/" + name + ".bytes"}});
    }
    unsigned seed = 99;
    for (const char* code : {"code/GameLib.lua", "code/MainCode.lua"}) {
        std::string text = ReadText(source / code);
        if (shape.assemblyCode > text.size())
            text = GeneratedLuaFunctions(shape.assemblyCode - text.size(), seed++) + text;
        if (shape.assemblyPadding > 0) {
            text += "\n--[==[\n";
            // The filler has only letters, digits, spaces and line breaks, so it cannot contain
            // the `]==]` that would close the comment early.
            AppendFiller(text, shape.assemblyPadding, 99);
            text += "\n]==]\n";
        }
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the publish reads it.
        std::ofstream(source / code, std::ios::binary) << text;
    }
    std::ofstream(source / "publish.json") << publish.dump(2);
    const auto out = work_.Path() / "publish.out";
    // The server's address goes into the publish, so BaseUrl must be final before Start is called.
    if (bs::test::RunBootshell({"publish", source.string(), "--out", server_->Root().string(), "--package",
                                package_.string(), "--cdn", server_->BaseUrl()},
                               out, out) != 0)
        throw std::runtime_error("publish failed: " + bs::test::ReadText(out));
    // The source is no longer needed; a huge tree should not hold its disk twice.
    std::filesystem::remove_all(source);
    server_->Start();
    for (const auto& entry : std::filesystem::directory_iterator(server_->Root() / "HotUpdate"))
        if (entry.path().extension() == ".bytes") {
            hotUpdateFiles_.push_back(entry.path());
            const std::string packed = ReadText(entry.path());
            // Inflated here just to learn the sizes, which Boot and the memory counters need. Each
            // .bytes file in this folder must therefore be a gzip member.
            const std::size_t size = bs::GunzipMember(Bytes(packed.begin(), packed.end())).size();
            unpackedBytes_ += size;
            largestUnpacked_ = std::max(largestUnpacked_, size);
        }
}

std::vector<std::string> PublishedTree::HotUpdateUrls() const {
    std::vector<std::string> urls;
    // The parts are joined as they are, so BaseUrl has to end in a slash.
    for (const auto& file : hotUpdateFiles_) urls.push_back(BaseUrl() + "HotUpdate/" + file.filename().string());
    return urls;
}

// Whether a boot is cold or warm depends on what `data` already holds. The report and output files
// have fixed names in the work folder, so boots of one tree must not overlap.
BootFigures PublishedTree::Boot(const std::filesystem::path& data, int fps) const {
    const auto report = work_.Path() / "report.json";
    const auto out = work_.Path() / "run.out";
    auto args = bs::test::RunArguments(
        {.cdn = BaseUrl(), .package = package_.string(), .data = data.string(), .report = report.string()});
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        // Overwrites the value that follows a flag; a flag missing from the arguments is not
        // added.
        if (args[i] == "--fps") args[i + 1] = std::to_string(fps);
        // Generous: a huge tree, paced, on a loaded machine.
        if (args[i] == "--timeout") args[i + 1] = "1800";
    }
    const std::size_t defaultMaxFile = std::size_t{512} << 20;
    // The limit is raised only for a tree that needs it, with 1 MiB to spare: a file of
    // 600,000,000 bytes passes 601,048,576, while one of 400,000,000 passes no flag.
    if (largestUnpacked_ >= defaultMaxFile) {
        args.push_back("--max-file-size");
        args.push_back(std::to_string(largestUnpacked_ + (1 << 20)));
    }
    if (const char* trace = std::getenv("BS_BOOT_TRACE")) {
        args.push_back("--trace");
        args.push_back(trace);
    }
    long peakKb = 0;
    if (bs::test::RunBootshell(args, out, out, &peakKb) != 0)
        throw std::runtime_error("boot failed: " + bs::test::ReadText(out));
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(report));
    BootFigures figures;
    figures.ms = r["ms"];
    figures.startMb = r["memory_mb"]["start"];
    figures.peakMb = r["memory_mb"]["peak"];
    // A report without `scripts` gives 0; the other keys read here must be present.
    figures.scriptsMb = r["memory_mb"].value("scripts", 0.0);
    figures.childPeakMb = static_cast<double>(peakKb) / 1024;
    figures.frameMaxMs = r["frame_ms"]["max"];
    figures.frameP99Ms = r["frame_ms"]["p99"];
    figures.framesOver33 = r["frame_ms"]["over_33"];
    return figures;
}

}  // namespace bs::bench
