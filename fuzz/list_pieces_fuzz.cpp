// The piecewise list pass against the whole-document decode on arbitrary
// bodies: the same records and the same log lines, for every record type.

#include "core/log.h"
#include "services/xtream_json.h"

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
