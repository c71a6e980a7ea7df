/*
 * Decodes UTF-8 with plain QString::fromUtf8 unless the bytes EF BB BF lead, when a decoder set to
 * keep the U+FEFF takes over.
 */
#include "utf8_text.h"

#include <QStringDecoder>

QString utf8Text(std::string_view utf8)
{
    const bool startsWithMark = utf8.size() >= 3 && uchar(utf8[0]) == 0xEF && uchar(utf8[1]) == 0xBB &&
                                uchar(utf8[2]) == 0xBF;
    if (!startsWithMark)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}
