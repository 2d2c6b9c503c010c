// What the panel and the account service must agree on, written once: the
// login endpoint with its form and reply, the pages the panel opens, the
// machine-login placeholder, and the rule for a session's stream identifier,
// which the engine pushes under and the service's live pages play. Every side
// builds from these names, so a change here reaches all of them at once.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

// --- the login: a form posted over HTTPS, a JSON object in reply --------------

constexpr char kLoginPath[] = "/module/passport/maclogin.php";

// Form fields. The machine identity travels under kMacKey in the login's form
// and in the query of the pages signed in by it.
constexpr char kPhoneKey[] = "phone";
constexpr char kPasswordKey[] = "password";
constexpr char kMacKey[] = "mac";

// Reply keys: the status, the reason for a refusal, and the account's profile
// when accepted (its phone under kPhoneKey, as in the form).
constexpr char kStatusKey[] = "status";
constexpr char kMessageKey[] = "msg";
constexpr char kNicknameKey[] = "nickname";
constexpr char kLevelKey[] = "level";
constexpr int kStatusAccepted = 1;
constexpr int kStatusRefused = 0;

// Sent as both phone and password to ask for a sign-in by machine identity
// alone. One character, the build's MARUVEL_MACHINE_LOGIN_PLACEHOLDER.
extern const char kMachineLoginPlaceholder[];

// --- the pages the panel opens in the browser ------------------------------------

// The account's lists, signed in by the machine identity:
// kMachinePagePath?user=<kUserCustomers|kUserWorks>&mac=<identity>.
constexpr char kMachinePagePath[] = "/module/passport/urllogin.php";
constexpr char kUserKey[] = "user";
constexpr char kUserCustomers[] = "1";
constexpr char kUserWorks[] = "0";

constexpr char kRegisterPath[] = "/passport/register";

// The designer's live voice page: kLiveVoicePath?ds=<stream id>&dsvoice=1.
constexpr char kLiveVoicePath[] = "/live/index.php";
constexpr char kStreamKey[] = "ds";
constexpr char kVoiceKey[] = "dsvoice";
constexpr char kVoiceOn[] = "1";

// --- the stream identifier ---------------------------------------------------------

// The identifier of the account's remote design session: "s" and the phone.
std::string stream_id_for_phone(std::string_view phone);
// The other way: what follows the "s" of a valid identifier (the phone, for
// the identifiers the panel makes), or "" for an invalid one.
std::string phone_for_stream_id(std::string_view id);

// "s" and 1 to 32 ASCII letters or digits. The identifier becomes part of the
// ingest's address and of the service's pages and HLS paths, so nothing that
// could change their meaning may appear in it.
bool valid_stream_id(std::string_view id);

}  // namespace protocol
