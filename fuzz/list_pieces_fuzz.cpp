// The piecewise list pass against the whole-document decode on arbitrary
// bodies: the same records and the same log lines, for every record type;
// and so does the pass over the body as it arrives, whenever it reads it.

#include "core/log.h"
#include "services/xtream_json.h"
#include "services/xtream_list_stream.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

template <typename T>
void same(const QByteArray &body)
{
    QStringList piecesLog;
    QStringList treeLog;
    xtream::RecordList<T> pieces(&T::fromJson);
    xtream::RecordList<T> tree(&T::fromJson);
    xtream::parseLargeJsonResponse(body, QStringLiteral("lista"), pieces, xtream::LineLog(&piecesLog));
    xtream::detail::parseListThroughTree(body, QStringLiteral("lista"), tree, xtream::LineLog(&treeLog));
    const std::vector<T> treeRecords = tree.take();
    if (piecesLog != treeLog || pieces.take() != treeRecords)
        std::abort();
    // Cut small, so that short bodies are cut too: the pass reads what the
    // whole-document decode reads, or leaves the body to it.
    xtream::RecordList<T> small(&T::fromJson);
    bool decided = false;
    try {
        decided = xtream::detail::parseListPiecewise(body, small, 1 + size_t(body.size()) % 64);
    } catch (const std::exception &) {
    }
    if (decided && small.take() != treeRecords)
        std::abort();
    // Streamed as it would arrive, in cuts of two sizes and after a
    // byte-order mark: when the streamed pass reads the list, it reads the
    // whole-document decode's records, and that decode logged only success.
    // The bytes sent are the body, or the body after a mark: the HTTP client
    // drops one mark before the whole-document decode. A body that still
    // starts with a mark came after one more, so only the marked form applies.
    const QStringList success{xtream::listParsedLine(QStringLiteral("lista"), treeRecords.size())};
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray marked = mark + body;
    for (const QByteArray *sent : {&body, &marked}) {
        if (sent == &body && body.startsWith(mark))
            continue;
        for (size_t cut : {size_t(1 + body.size() % 7), size_t(4096)}) {
            xtream::RecordList<T> streamed(&T::fromJson);
            xtream::detail::ListStreamDecoder decoder(streamed, 1 + size_t(body.size()) % 64);
            for (qsizetype at = 0; at < sent->size(); at += qsizetype(cut))
                decoder.feed(sent->constData() + at, size_t(std::min<qsizetype>(qsizetype(cut), sent->size() - at)));
            if (!decoder.finish())
                continue;
            if (treeLog != success || streamed.take() != treeRecords || decoder.utf16Length() != xtream::utf16Length(body))
                std::abort();
        }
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

    // Bodies reach the decoder as valid UTF-8 (the HTTP client decodes them).
    const QByteArray body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).toUtf8();
    same<VodItem>(body);
    same<Channel>(body);
    same<SeriesItem>(body);
    return 0;
}
