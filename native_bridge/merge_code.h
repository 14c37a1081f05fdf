#pragma once
// The codes of the native host's answers and events, as the host sends them in
// "code|payload" messages. The shell itself uses only deviceIMEI; every other code,
// and any code outside the table, is passed to the game's handler unchanged.
//
// The failure codes are 404 followed by a service number (404000 for any other error);
// a seven-digit code is a six-digit one with one digit appended. The 1000 series are
// results of initialisation, log-in, log-out, payment, role submission, exit and
// binding; the 2000 series advert and rewarded-video events; 3001 the operating-system
// message; the 4000 series the fb service; the 5000 series the exit confirmation.
// Request codes (AndroidMgr, 1001 to 1021) are a separate number space that overlaps.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bs {

enum class MergeCode : std::int32_t {
    CODE_INIT_FAIL = 404101,
    CODE_NET_WORK_ERROR = 4041011,
    CODE_REGISTER_FAIL = 404102,
    CODE_LOGIN_FAIL = 404103,
    CODE_NO_LOGIN = 4041031,
    CODE_LOGIN_CANCEL = 4041032,
    CODE_HAS_LOGIN = 4041033,
    CODE_PAY_FAIL = 404104,
    CODE_PAY_CANCEL = 4041041,
    CODE_VERIFY_FAIL = 404105,
    CODE_LOGOUT_FAIL = 404106,
    CODE_REAL_NAME_FAIL = 404107,
    CODE_SUBMIT_FAIL = 404108,
    CODE_SWITCH_ACCOUNT_FAIL = 404109,
    CODE_REWARD_VIDEO_FAIL = 404110,
    CODE_SHARE_FAIL = 404111,
    CODE_OTHER_ERROR = 404000,
    onInitResult = 1000,
    onLoginResult = 1001,
    onLogout = 1002,
    onPayResult = 1003,
    onSubmitRoleInfoResult = 1004,
    onExitResult = 1005,
    onBindResult = 1006,
    onRewarded = 2001,
    onClose = 2002,
    onError = 2003,
    initSuccess = 2004,
    initFailed = 2005,
    loadSuccess = 2006,
    loadFailed = 2007,
    onVideoStart = 2008,
    onVideoCompleted = 2009,
    onVideoClosed = 2010,
    onAdClick = 2011,
    onRewardVerify = 2012,
    osMsg = 3001,
    fbSuccess = 4001,
    fbCancel = 4002,
    fbError = 4003,
    exitonSuccess = 5001,
    exitonCancel = 5002,
    deviceIMEI = 9001,
};

struct MergeCodeEntry {
    std::string_view name;
    MergeCode code;
};

// Every code with its name, in declaration order.
extern const std::array<MergeCodeEntry, 43> kMergeCodes;

// The code's name, or "" for a number outside the table.
std::string_view MergeCodeName(std::int32_t code);
// The code of that exact name, if there is one.
std::optional<MergeCode> MergeCodeByName(std::string_view name);

}  // namespace bs
