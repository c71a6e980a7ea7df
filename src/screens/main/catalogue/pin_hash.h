#pragma once

// The parental PIN as the store keeps it: never the digits, only a salted
// PBKDF2-HMAC-SHA256 hash (OpenSSL), written as
// "pbkdf2-sha256${iterations}${salt, Base64}${hash, Base64}".

#include <QString>

namespace pin_hash {

inline constexpr int kIterations = 120'000;

// Whether text is a PIN the viewer may choose: exactly four digits 0-9.
bool isValidPin(const QString &text);

// A new random salt and the hash of pin with it, in the stored form.
QString hash(const QString &pin);

// Whether pin matches a stored form; a form that does not read is no match.
bool verify(const QString &pin, const QString &stored);

} // namespace pin_hash
