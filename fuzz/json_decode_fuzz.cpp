// The tolerant whole-answer decoder and the guide field decoders on arbitrary
// text: no crash, no hang, and results of the promised shapes.

#include "core/log.h"
#include "services/xtream_json.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Members a record reads as text from one key only, and writes back under it.
constexpr const char *kVerbatimUserInfo[] = {"username", "password",   "message",    "auth",           "status",
                                              "exp_date", "active_cons", "created_at", "max_connections"};
constexpr const char *kVerbatimVod[] = {"name", "year", "category_id", "category_name"};

// Every string member of such a key comes out of the record byte for byte.
template <typename Record, std::size_t N>
void checkStringsKept(const xtream::Json &object, const char *const (&keys)[N])
{
    xtream::Json written;
    try {
        written = Record::fromJson(object).toJson();
    } catch (const JsonTypeError &) {
        return;
    }
    for (const char *key : keys) {
        const auto in = object.find(key);
        if (in != object.end() && in->is_string())
            check(written.at(key) == *in);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        setLogStream(nullptr);
        return true;
    }();
    (void)quiet;

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList log;
    const xtream::LineLog sink(&log);

    const xtream::Json decoded = xtream::safeJsonDecode(text, sink);
    check(decoded.is_object() || decoded.is_array() || !decoded.is_discarded());

    const xtream::Json flat = xtream::manualObjectParse(text, sink);
    check(flat.is_object());
    for (const auto &[key, value] : flat.items())
        check(value.is_string());
    const xtream::Json maps = xtream::manualArrayParse(text, sink);
    check(maps.is_array());
    for (const auto &m : maps)
        check(m.is_object() && !m.empty());

    // Guide fields: a string value, and the decoded value itself.
    const QByteArray utf8 = text.toUtf8();
    (void)xtream::decodeJsonString(xtream::Json(std::string(utf8.constData(), size_t(utf8.size()))), sink);
    (void)xtream::decodeJsonString(decoded, sink);
    (void)xtream::isBase64Encoded(text);
    try {
        (void)xtream::extractStringFromJson(decoded, sink);
    } catch (const AppException &) {
        // A Base64 text that does not decode: the one failure it passes on.
    }

    // The tolerant text of every member converts to records without surprises.
    if (decoded.is_object()) {
        try {
            (void)UserInfo::fromJson(decoded);
        } catch (const JsonTypeError &) {
        }
        (void)VodItem::fromJson(decoded).toJson().dump();
    }

    // What the strict parser accepts keeps its string values exactly.
    try {
        const xtream::Json strict = xtream::parseStrict(text);
        if (strict.is_object()) {
            checkStringsKept<UserInfo>(strict, kVerbatimUserInfo);
            checkStringsKept<VodItem>(strict, kVerbatimVod);
        }
    } catch (const xtream::JsonFormatError &) {
    }
    return 0;
}
