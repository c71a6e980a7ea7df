/*
 * Turns a PIN into a salted hash for storage and checks an entered PIN against it. Both directions
 * go through derive(), so changing its digest or output length makes forms already stored stop
 * matching. The iteration count is read back from the stored form, which lets kIterations change
 * without breaking older ones, as long as it stays within kMaxIterations. A malformed form gives
 * false, while a failing OpenSSL call throws.
 */
#include "catalogue/pin_hash.h"

#include "core/failure.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pin_hash {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// A stored form asking for more work than this is not ours: it would stall the screen.
constexpr int kMaxIterations = 10'000'000;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString &pin, const QByteArray &salt, int iterations)
{
    const QByteArray secret = pin.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw AppException(QStringLiteral("Não foi possível proteger o PIN"));
    return out;
}

} // namespace

bool isValidPin(const QString &text)
{
    if (text.size() != 4)
        return false;
    for (const QChar c : text) {
        // Compared with the ASCII range because QChar::isDigit would also accept digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString hash(const QString &pin)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        throw AppException(QStringLiteral("Não foi possível proteger o PIN"));
    const QByteArray digest = derive(pin, salt, kIterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(digest.toBase64()));
}

bool verify(const QString &pin, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Base64 has no '$', so a well-formed value splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto expected = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The length must be checked before the comparison below, which reads kHashBytes from both
    // buffers.
    if (!salt || !expected || salt.decoded.isEmpty() || expected.decoded.size() != kHashBytes)
        return false;
    const QByteArray digest = derive(pin, salt.decoded, iterations);
    // Takes the same time wherever the first difference lies, unlike memcmp or operator==.
    return CRYPTO_memcmp(digest.constData(), expected.decoded.constData(), size_t(kHashBytes)) == 0;
}

} // namespace pin_hash
