#include "platform/partial_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>


namespace bs {

namespace {

constexpr const char* kSidecarHeader = "bootshell partial download 1";

struct Sidecar {
    std::string url;
    std::string validator;
    std::int64_t length = -1;
};

std::optional<Sidecar> ReadSidecar(const std::string& partialFile) {
    std::ifstream in(ResumeSidecar(partialFile));
    std::string line;
    if (!in || !std::getline(in, line) || line != kSidecarHeader) return std::nullopt;
    Sidecar sidecar;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "url") sidecar.url = value;
        else if (key == "validator") sidecar.validator = value;
        else if (key == "length") {
            try {
                sidecar.length = std::stoll(value);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    return sidecar;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::optional<ResumePoint> FindResumePoint(const std::string& partialFile, const std::string& url) {
    struct stat info {};
    if (::stat(partialFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return std::nullopt;
    const std::optional<Sidecar> sidecar = ReadSidecar(partialFile);
    if (!sidecar || sidecar->url != url || sidecar->validator.empty()) return std::nullopt;
    const auto offset = static_cast<std::uint64_t>(info.st_size);
    // All bytes already there (the process died before it could finish): ask again.
    if (sidecar->length >= 0 && offset >= static_cast<std::uint64_t>(sidecar->length)) return std::nullopt;
    return ResumePoint{offset, sidecar->validator};
}

std::string ChooseValidator(const std::string& etag, const std::string& lastModified) {
    if (!etag.empty() && !etag.starts_with("W/")) return etag;
    return lastModified;
}

bool WriteSidecar(const std::string& partialFile, const std::string& url, const std::string& validator,
                  std::int64_t length) {
    // Values that would break the line format are not kept: that download cannot resume.
    if (HasLineBreak(url) || HasLineBreak(validator)) return false;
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
    // The sidecar first: a partial file without one is never continued.
    ::unlink(ResumeSidecar(partialFile).c_str());
    ::unlink(partialFile.c_str());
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
