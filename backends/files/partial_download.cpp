#include "platform/partial_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <vector>


namespace bs {

namespace {

constexpr const char* kSidecarHeader = "bootshell partial download 1";

// A sidecar is a few short lines; anything larger is not one of ours.
constexpr std::size_t kMaxSidecarBytes = 16 * 1024;

// Control characters (CR and LF among them) would end or split the request header
// the value goes into.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The sidecar as written by WriteSidecar, or nullopt for anything else: too large, no
// header, a value with a control character, a length that is no number. Read back
// with the same checks as written, since anything on the device may have changed it.
std::optional<Sidecar> ReadSidecar(const std::string& partialFile) {
    const std::string path = ResumeSidecar(partialFile);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxSidecarBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    return ParseSidecar(text);
}

}  // namespace

std::optional<Sidecar> ParseSidecar(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (lines.empty() || lines.front() != kSidecarHeader) return std::nullopt;
    Sidecar sidecar;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (HasControlCharacter(line)) return std::nullopt;
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "url") sidecar.url = value;
        else if (key == "validator") sidecar.validator = value;
        else if (key == "length") {
            std::int64_t length = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (error != std::errc() || end != value.data() + value.size() || length < -1) return std::nullopt;
            sidecar.length = length;
        }
    }
    return sidecar;
}

namespace {

}  // namespace

std::optional<ResumePoint> FindResumePoint(const std::string& partialFile, const std::string& url) {
    struct stat info {};
    if (::stat(partialFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return std::nullopt;
    const std::optional<Sidecar> sidecar = ReadSidecar(partialFile);
    if (!sidecar || sidecar->url != url || sidecar->validator.empty()) return std::nullopt;
    const auto offset = static_cast<std::uint64_t>(info.st_size);
    // All bytes already there (the process died before it could finish): ask again.
    if (sidecar->length >= 0 && offset >= static_cast<std::uint64_t>(sidecar->length)) return std::nullopt;
    return ResumePoint{offset, sidecar->validator, sidecar->length};
}

std::string ChooseValidator(const std::string& etag, const std::string& lastModified) {
    if (!etag.empty() && !etag.starts_with("W/")) return etag;
    return lastModified;
}

bool WriteSidecar(const std::string& partialFile, const std::string& url, const std::string& validator,
                  std::int64_t length) {
    // Values that would break the line format are not kept: that download cannot resume.
    if (HasControlCharacter(url) || HasControlCharacter(validator)) return false;
    const std::string path = ResumeSidecar(partialFile);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << kSidecarHeader << "\nurl " << url << "\nvalidator " << validator << "\nlength " << length << "\n";
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void RemovePartial(const std::string& partialFile) {
    // Looked up before each unlink: an unlink locks the whole folder even for a name
    // that is not there, and most downloads have no partial file to remove.
    const auto remove = [](const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) ::unlink(path.c_str());
    };
    // The sidecar first: a partial file without one is never continued.
    remove(ResumeSidecar(partialFile));
    remove(partialFile);
}

std::optional<Bytes> ReadPartial(const std::string& partialFile) {
    std::ifstream in(partialFile, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace bs
