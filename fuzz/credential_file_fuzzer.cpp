// data.kfg as found on disk: unscrambling never crashes, whatever it
// accepts scrambles back to the same bytes and yields an account without a
// line feed, and every account the station can store reads back unchanged.
#include "store/credential_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stored(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> plain = store::unscrambleCredentials(stored);
    if (plain) {
        require(store::scrambleCredentials(*plain) == stored);
        store::Account account = store::parseCredentialContent(*plain);
        require(account.user.find('\n') == std::string::npos &&
                account.password.find('\n') == std::string::npos);
    }
    // The bytes as an account: user up to the first zero byte, password after it.
    std::size_t zero = stored.find('\0');
    store::Account account{std::string(stored.substr(0, zero)),
                           zero == stored.npos ? std::string() : std::string(stored.substr(zero + 1))};
    if (store::storableAccount(account)) {
        std::optional<std::string> content =
            store::unscrambleCredentials(store::scrambleCredentials(store::credentialContent(account)));
        require(content && store::parseCredentialContent(*content) == account);
    }
    // And any plain content survives the round trip.
    std::optional<std::string> back = store::unscrambleCredentials(store::scrambleCredentials(stored));
    require(back && *back == stored);
    return 0;
}
