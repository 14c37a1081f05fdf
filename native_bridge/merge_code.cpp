/*
 * Translates between code numbers and names by scanning one constant table from the front. An
 * unknown number gives an empty name and an unknown name gives no value; neither raises. The
 * script module is filled from the same table, so a row added here becomes visible to scripts too.
 */
#include "native_bridge/merge_code.h"

namespace bs {

// The size is part of the type and is repeated in the header, so a new code needs its enumerator,
// a row here and both sizes raised. A row too many does not compile; a row too few leaves a last
// entry with an empty name and code 0.
const std::array<MergeCodeEntry, 43> kMergeCodes{{
    {"CODE_INIT_FAIL", MergeCode::CODE_INIT_FAIL},
    {"CODE_NET_WORK_ERROR", MergeCode::CODE_NET_WORK_ERROR},
    {"CODE_REGISTER_FAIL", MergeCode::CODE_REGISTER_FAIL},
    {"CODE_LOGIN_FAIL", MergeCode::CODE_LOGIN_FAIL},
    {"CODE_NO_LOGIN", MergeCode::CODE_NO_LOGIN},
    {"CODE_LOGIN_CANCEL", MergeCode::CODE_LOGIN_CANCEL},
    {"CODE_HAS_LOGIN", MergeCode::CODE_HAS_LOGIN},
    {"CODE_PAY_FAIL", MergeCode::CODE_PAY_FAIL},
    {"CODE_PAY_CANCEL", MergeCode::CODE_PAY_CANCEL},
    {"CODE_VERIFY_FAIL", MergeCode::CODE_VERIFY_FAIL},
    {"CODE_LOGOUT_FAIL", MergeCode::CODE_LOGOUT_FAIL},
    {"CODE_REAL_NAME_FAIL", MergeCode::CODE_REAL_NAME_FAIL},
    {"CODE_SUBMIT_FAIL", MergeCode::CODE_SUBMIT_FAIL},
    {"CODE_SWITCH_ACCOUNT_FAIL", MergeCode::CODE_SWITCH_ACCOUNT_FAIL},
    {"CODE_REWARD_VIDEO_FAIL", MergeCode::CODE_REWARD_VIDEO_FAIL},
    {"CODE_SHARE_FAIL", MergeCode::CODE_SHARE_FAIL},
    {"CODE_OTHER_ERROR", MergeCode::CODE_OTHER_ERROR},
    {"onInitResult", MergeCode::onInitResult},
    {"onLoginResult", MergeCode::onLoginResult},
    {"onLogout", MergeCode::onLogout},
    {"onPayResult", MergeCode::onPayResult},
    {"onSubmitRoleInfoResult", MergeCode::onSubmitRoleInfoResult},
    {"onExitResult", MergeCode::onExitResult},
    {"onBindResult", MergeCode::onBindResult},
    {"onRewarded", MergeCode::onRewarded},
    {"onClose", MergeCode::onClose},
    {"onError", MergeCode::onError},
    {"initSuccess", MergeCode::initSuccess},
    {"initFailed", MergeCode::initFailed},
    {"loadSuccess", MergeCode::loadSuccess},
    {"loadFailed", MergeCode::loadFailed},
    {"onVideoStart", MergeCode::onVideoStart},
    {"onVideoCompleted", MergeCode::onVideoCompleted},
    {"onVideoClosed", MergeCode::onVideoClosed},
    {"onAdClick", MergeCode::onAdClick},
    {"onRewardVerify", MergeCode::onRewardVerify},
    {"osMsg", MergeCode::osMsg},
    {"fbSuccess", MergeCode::fbSuccess},
    {"fbCancel", MergeCode::fbCancel},
    {"fbError", MergeCode::fbError},
    {"exitonSuccess", MergeCode::exitonSuccess},
    {"exitonCancel", MergeCode::exitonCancel},
    {"deviceIMEI", MergeCode::deviceIMEI},
}};

// Takes a plain number because the host may send codes that are not in the enum: 3001 gives
// "osMsg", 1 gives an empty view. The names are literals, so the view stays valid.
std::string_view MergeCodeName(std::int32_t code) {
    for (const auto& entry : kMergeCodes)
        if (static_cast<std::int32_t>(entry.code) == code) return entry.name;
    return {};
}

std::optional<MergeCode> MergeCodeByName(std::string_view name) {
    // Case matters: "osMsg" gives 3001, "OSMSG" gives nothing.
    for (const auto& entry : kMergeCodes)
        if (entry.name == name) return entry.code;
    return std::nullopt;
}

}  // namespace bs
