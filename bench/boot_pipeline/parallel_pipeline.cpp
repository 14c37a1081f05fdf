/*
 * Fetches a list of URLs on several threads at once and times how long it takes to download,
 * inflate and hash them all. The threads share an atomic index and each claims the next URL from
 * it; curl hands the arriving bytes to a Stream, which inflates and digests them and then drops
 * them. Byte totals are atomics and the error text sits behind a mutex. The first thread to fail
 * pushes the index to the end, and the error is raised after the join.
 */
#include "bench/boot_pipeline/parallel_pipeline.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bs::bench {

namespace {

// One file's inflate and MD5, fed by curl's write callback as the bytes arrive.
struct Stream {
    z_stream zip{};
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    std::array<unsigned char, 64 * 1024> out{};
    std::size_t packed = 0, unpacked = 0;
    bool failed = false, ended = false;

    Stream() {
        // 15 is the largest window and 16 makes zlib expect a gzip wrapper, so Z_STREAM_END also
        // means that the trailer's CRC and length matched.
        inflateInit2(&zip, 15 + 16);  // a gzip member
        EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    }
    ~Stream() {
        inflateEnd(&zip);
        EVP_MD_CTX_free(md5);
    }

    bool Feed(const unsigned char* data, std::size_t size) {
        packed += size;
        zip.next_in = const_cast<unsigned char*>(data);
        zip.avail_in = static_cast<uInt>(size);
        // One piece of input can inflate to more than `out` holds: 200 kB of output takes four
        // passes of 64 kB. Once the member has ended, further bytes count as packed but are not
        // inflated.
        while (zip.avail_in > 0 && !ended) {
            zip.next_out = out.data();
            zip.avail_out = static_cast<uInt>(out.size());
            const int status = inflate(&zip, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return false;
            const std::size_t produced = out.size() - zip.avail_out;
            EVP_DigestUpdate(md5, out.data(), produced);
            unpacked += produced;
            ended = status == Z_STREAM_END;
        }
        return true;
    }
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* target) {
    auto& stream = *static_cast<Stream*>(target);
    if (!stream.Feed(reinterpret_cast<unsigned char*>(data), size * count)) {
        stream.failed = true;
        // Any count other than the one offered makes curl stop with a write error; `failed`
        // records that the inflate was the cause.
        return 0;  // ends the transfer
    }
    return size * count;
}

}  // namespace

PipelineRun RunParallelPipeline(const std::vector<std::string>& urls, int threads) {
    std::atomic<std::size_t> next{0}, packed{0}, unpacked{0};
    std::mutex errorMutex;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            CURL* curl = curl_easy_init();
            // Fetching and incrementing in one atomic step gives each index to one thread. With
            // three URLs, a thread leaves at the first index of 3 or more.
            for (std::size_t i; (i = next++) < urls.size();) {
                Stream stream;
                curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream);
                const CURLcode result = curl_easy_perform(curl);
                long code = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
                unsigned char digest[EVP_MAX_MD_SIZE];
                unsigned int length = 0;
                EVP_DigestFinal_ex(stream.md5, digest, &length);
                // `ended` catches a body that stops before the gzip trailer, which curl and the
                // status code can both report as a success.
                if (result != CURLE_OK || code != 200 || stream.failed || !stream.ended) {
                    std::lock_guard lock(errorMutex);
                    error = urls[i] + ": " + (stream.failed ? "inflate failed" : curl_easy_strerror(result)) +
                            " (HTTP " + std::to_string(code) + ")";
                    // Other threads finish the file they hold, then find no index left and stop.
                    next = urls.size();
                    break;
                }
                packed += stream.packed;
                unpacked += stream.unpacked;
            }
            curl_easy_cleanup(curl);
        });
    for (auto& w : workers) w.join();
    if (!error.empty()) throw std::runtime_error("parallel pipeline: " + error);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), packed, unpacked};
}

}  // namespace bs::bench
