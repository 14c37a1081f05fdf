/*
 * Maps the listed request results to fixed text for messages; the switch has no default, so a
 * value outside its cases reaches the final "Unknown".
 */
#include "platform/url_request.h"

namespace bs {

std::string_view RequestResultName(RequestResult result) {
    switch (result) {
        case RequestResult::InProgress: return "InProgress";
        case RequestResult::Success: return "Success";
        case RequestResult::ConnectionError: return "ConnectionError";
        case RequestResult::ProtocolError: return "ProtocolError";
        case RequestResult::DataProcessingError: return "DataProcessingError";
    }
    return "Unknown";
}

}  // namespace bs
