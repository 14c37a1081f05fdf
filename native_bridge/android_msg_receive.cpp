/*
 * Turns text that the native host addresses to the receiver object into calls on the game's
 * handlers. ReceiveMessage picks the method by name. onMsgReceive splits the text at its bars,
 * parses the code, appends the pair to the cache and then calls `result`. GetUUID answers the
 * bridge's pending request first and then calls `result` as well, leaving the cache alone.
 */
#include "native_bridge/android_msg_receive.h"

#include <charconv>
#include <limits>

#include "native_bridge/android_mgr.h"
#include "native_bridge/merge_code.h"
#include "native_bridge/payload_log.h"
#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bs {

SceneSingleton<AndroidMsgReceive> AndroidMsgReceive::ms_instance;

AndroidMsgReceive* AndroidMsgReceive::Instance() {
    return ms_instance.FindOrLookUp();
}

AndroidMsgReceive& AndroidMsgReceive::CreateInstance() {
    return ms_instance.Create("AndroidMsgReceive", kTemplatePath);
}

void AndroidMsgReceive::ResetClassState() { ms_instance.Reset(); }

namespace {

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// whatever the locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The pieces of data split at every "|", empty pieces included.
std::vector<std::string_view> Pieces(std::string_view data) {
    std::vector<std::string_view> pieces;
    // There is at least one piece, even for empty data, so pieces[0] exists. "7|" gives "7" and
    // "", which makes an empty payload valid, while "7" gives one piece. The pieces are views into
    // data and last only as long as it does.
    for (std::size_t start = 0;;) {
        std::size_t bar = data.find('|', start);
        pieces.push_back(data.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) return pieces;
        start = bar + 1;
    }
}

// The message as the log shows it: the code stays readable when it looks like one,
// the rest is the host's payload.
std::string LoggedMessage(std::string_view data) {
    if (CurrentPayloadLogging() == PayloadLogging::Full || data.empty()) return std::string(data);
    std::size_t bar = data.find('|');
    std::string_view code = data.substr(0, bar);
    // In masked mode "1001|abc" is logged as "1001|<3 bytes>". Text without a bar, or with other
    // characters or more than 16 of them before it, is masked whole, since that part may be
    // payload too. This is a looser test than ParseMessageCode.
    bool looksLikeCode = bar != std::string_view::npos && code.size() <= 16;
    for (char c : code)
        if (!(IsBlank(c) || c == '+' || c == '-' || (c >= '0' && c <= '9'))) looksLikeCode = false;
    if (!looksLikeCode) return LoggedPayload(data);
    return std::string(code) + "|" + LoggedPayload(data.substr(bar + 1));
}

}  // namespace

std::int32_t ParseMessageCode(std::string_view piece) {
    std::string_view text = Trimmed(piece);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only from here: from_chars would take a second sign.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        throw Error("onMsgReceive: the code is not a decimal integer");
    // Read as 64 bits because the lowest code, -2147483648, has a magnitude one above the 32-bit
    // maximum. The range is checked after the sign is applied; longer digit runs that overflow
    // even 64 bits are caught by from_chars.
    std::int64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error == std::errc::result_out_of_range) throw Error("onMsgReceive: the code is outside the 32-bit range");
    // from_chars stops at the first non-digit, so "12a" parses as 12 with end short of the text;
    // comparing end rejects it.
    if (error != std::errc() || end != text.data() + text.size())
        throw Error("onMsgReceive: the code is not a decimal integer");
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw Error("onMsgReceive: the code is outside the 32-bit range");
    return static_cast<std::int32_t>(value);
}

void AndroidMsgReceive::onMsgReceive(const std::string& data) {
    Log::Info("Android2Velm: " + LoggedMessage(data));
    // An empty message is logged and then ignored, with no error line and no cache entry.
    if (data.empty()) return;
    const auto pieces = Pieces(data);
    try {
        const std::int32_t code = ParseMessageCode(pieces[0]);
        if (pieces.size() < 2) throw Error("onMsgReceive: the message has no payload (no '|' after the code)");
        NativeMessage message{code, std::string(pieces[1])};
        // Held: the handler may clean the cache, or install another handler, while it runs.
        auto list = cache;
        // Cached before the handler runs, so a handler that reads the cache finds this message
        // there, and one that raises leaves it there. The handler is given the local copy, which
        // stays put if the list grows meanwhile.
        list->push_back(message);
        if (ResultCallback handler = result) handler(message.code, message.payload);
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void AndroidMsgReceive::GetUUID(const std::string& data) {
    Log::Info("Android2Velm GetUUID: " + LoggedPayload(data));
    if (AndroidMgr* bridge = AndroidMgr::Instance(); bridge && bridge->uuidResult) {
        // Cleared before it runs: a handler that asks again keeps its new request,
        // and one that raises is not answered twice.
        AndroidMgr::UUIDCallback pending = std::move(bridge->uuidResult);
        // A moved-from std::function is in an unspecified state, so the slot is emptied
        // explicitly.
        bridge->uuidResult = nullptr;
        pending(data);
    }
    // Runs whether or not a request was pending, so `result` also sees identifiers that a GetUUID
    // handler has already taken.
    if (ResultCallback handler = result) handler(static_cast<std::int32_t>(MergeCode::deviceIMEI), data);
}

void AndroidMsgReceive::CleanCache() { cache = std::make_shared<NativeMessageList>(); }

bool AndroidMsgReceive::ReceiveMessage(std::string_view method, const std::string& argument) {
    if (method == "onMsgReceive") {
        onMsgReceive(argument);
        return true;
    }
    if (method == "GetUUID") {
        GetUUID(argument);
        return true;
    }
    return Component::ReceiveMessage(method, argument);
}

void AndroidMsgReceive::OnCreated() {
    DontDestroyOnLoad(gameObject());
    cache = std::make_shared<NativeMessageList>();
}

void AndroidMsgReceive::OnApplicationQuit() {
    if (AndroidMsgReceive* instance = ms_instance.Get()) instance->cache = std::make_shared<NativeMessageList>();
    ms_instance.DestroyOnQuit();
}

}  // namespace bs
