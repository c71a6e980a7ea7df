// The catalogue queries of XtreamService: categories of the three content
// kinds, and the lists of live channels, movies and series.
//
// Answers are decoded on a worker thread and awaited; the worker's log lines
// are replayed here in order, so results and log read exactly as if the
// decoding had run on the event loop.
//
// g++ 12 destroys temporaries of a co_await expression twice: every awaited
// task or future is built in a statement of its own first.

#include "xtream_service.h"

#include "core/log.h"
#include "xtream_list_stream.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using xtream::Json;
using AccountPtr = std::shared_ptr<const XtreamAccount>;

// Applies to the channel, movie and series lists; the category queries carry a limit of their own.
constexpr qint64 kListTimeoutMs = 30'000;

// The texts mark the inserted value with Qt's %1. runCategories keeps only a reference to this, so
// an instance must outlive the whole query.
struct CategoryQuery {
    const char *action;
    qint64 timeoutMs;
    QString startLine;
    QString foundLine;  // "{count}" is filled in
    QString missLine;   // "{status}" is filled in where the message has it
    QString errorLabel; // "❌ Erro buscar {errorLabel}: {error}"
};

// Members are filled by position and the texts are all QString, so a swapped pair still compiles.
// Note that missLine comes before foundLine here, the reverse of CategoryQuery. convert serves
// both the streaming pass and the whole-body fallback, so a record is read by the same rule either
// way.
template <typename T>
struct ListQuery {
    const char *action;
    QString label;
    QString startLine;
    QString missLine;   // followed by the status
    QString foundLine;  // "%1" is the count
    QString errorLine;  // "%1" is the error
    typename xtream::RecordList<T>::Convert convert;
};

// What a worker hands back to the event loop. Log lines are collected in it instead of being
// written from the worker thread, and the coroutine replays them once the future is done.
template <typename T>
struct Decoded {
    std::vector<T> items;
    QStringList log;
    qsizetype utf16Length = 0;
};

// Whether a body is a JSON list with nothing in it: the one answer that means
// "no items" rather than "no answer".
bool isEmptyList(const QByteArray &body)
{
    // For " [ \n ] " the trimmed text is "[ \n ]" and its inside trims to nothing, so the result
    // is true. "[1]" has content left, and an empty body fails the startsWith test, so both are
    // false.
    const QByteArray trimmed = body.trimmed();
    return trimmed.startsWith('[') && trimmed.endsWith(']') && trimmed.mid(1, trimmed.size() - 2).trimmed().isEmpty();
}

// The failure given when the status was 200 but the body held no usable list; other statuses get a
// text that names the status.
const QString kUnreadableAnswer = QStringLiteral("resposta ilegível do servidor");

// Queries are static descriptions passed by reference: no aggregate
// temporaries cross into the coroutines.
QCoro::Task<ListOutcome<Category>> runCategories(AccountPtr account, const CategoryQuery &q)
{
    // The account pointer is a by-value parameter and so lives in the coroutine frame: the account
    // stays valid across the awaits even when the service that began the query is gone.
    zlog(q.startLine);
    try {
        const QString url = account->actionUrl(QString::fromLatin1(q.action));
        auto request = XtreamService::request(url, XtreamService::userAgentHeaders(), q.timeoutMs);
        const HttpResponse response = co_await std::move(request);
        if (response.status == 200) {
            auto future = QtConcurrent::run([body = response.body()] {
                auto out = std::make_shared<Decoded<Json>>();
                // The single item is the whole decoded document, not one category; front() below
                // relies on exactly one being pushed.
                out->items.push_back(xtream::safeJsonDecode(body, xtream::LineLog(&out->log)));
                return out;
            });
            const auto decoded = co_await future;
            xtream::replayLog(decoded->log);
            // A reference into decoded, which therefore has to stay alive until the loop below is
            // done.
            const Json &data = decoded->items.front();
            if (data.is_array()) {
                std::vector<Category> categories;
                categories.reserve(data.size());
                for (const Json &element : data) {
                    // One element that is no object fails the whole query: [{...}, 5] throws at
                    // the 5, the categories read so far are dropped and the catch below returns
                    // the error.
                    if (!element.is_object())
                        throw JsonTypeError(QStringLiteral("type '%1' is not a subtype of type 'Map<String, dynamic>'")
                                                .arg(QString::fromLatin1(element.type_name())));
                    categories.push_back(Category::fromJson(element));
                }
                // Logged for an empty list as well, before it is decided whether empty counts as a
                // failure.
                zlog(q.foundLine.arg(categories.size()));
                // Only "[]" is an account without categories; a body the
                // decoder turned into an empty list was not an answer.
                std::optional<QString> failure;
                if (categories.empty() && !isEmptyList(response.utf8Body()))
                    failure = kUnreadableAnswer;
                co_return ListOutcome<Category>{std::move(categories), std::move(failure)};
            }
        }
        // Reached for a status other than 200 and for a 200 whose JSON is not a list. Qt prints a
        // warning when arg() finds no marker to replace, hence the test; of the three category
        // queries only the movie one has a %1 here.
        zlog(q.missLine.contains(QLatin1String("%1")) ? q.missLine.arg(response.status) : q.missLine);
        co_return ListOutcome<Category>{
            {}, response.status == 200 ? kUnreadableAnswer
                                       : QStringLiteral("o servidor respondeu com o status %1").arg(response.status)};
    } catch (const std::exception &e) {
        // Masked once, before use, so that the log and the caller's outcome carry the same text
        // without the account's secrets.
        const QString error = account->mask(failureText(e));
        zlog(QStringLiteral("❌ Erro buscar %1: %2").arg(q.errorLabel, error));
        co_return ListOutcome<Category>{{}, error};
    }
}

// One request with two ways of decoding it: the stream reads records while the body arrives, and
// if it gives up, a worker decodes the complete body from the start. Standard exceptions end up in
// the outcome's failure instead of reaching the awaiting caller.
template <typename T>
QCoro::Task<ListOutcome<T>> runList(AccountPtr account, const ListQuery<T> &q, std::optional<QString> categoryId)
{
    // Declared outside the try so that the catch can log it; it is still empty there when building
    // the URL was what failed.
    QString url;
    try {
        QList<QPair<QString, QString>> params;
        // Without a value no category_id is passed at all. An empty string is still a value and is
        // passed on.
        if (categoryId)
            params.append({QStringLiteral("category_id"), *categoryId});
        url = account->actionUrl(QString::fromLatin1(q.action), params);
        zlog(q.startLine);
        if (categoryId)
            zlog(QStringLiteral("   - Filtro categoria: %1").arg(*categoryId));

        // The list is decoded as it downloads; the whole body is decoded
        // afterwards only when that pass gave up.
        auto stream = std::make_shared<xtream::ListStream>(std::make_unique<xtream::RecordList<T>>(q.convert));
        // The stream is also kept here, because its result, length and records are read after the
        // response is complete.
        auto request = XtreamService::request(url, XtreamService::userAgentHeaders(), kListTimeoutMs, stream);
        const HttpResponse response = co_await std::move(request);
        // Decided before the stream is asked for anything, so records it may have found in an
        // error answer are never used.
        if (response.status != 200) {
            zlog(q.missLine.arg(response.status));
            co_return ListOutcome<T>{{}, QStringLiteral("o servidor respondeu com o status %1").arg(response.status)};
        }
        std::vector<T> items;
        auto streamed = stream->finish();
        // Has to be awaited before the length and the records are read. True means the streamed
        // records are the result; false means they are ignored and the body is decoded again.
        if (co_await std::move(streamed)) {
            zlog(QStringLiteral("📥 Resposta recebida (%1 caracteres)").arg(stream->utf16Length()));
            // The cast holds because the stream was built above with a RecordList<T>; a change of
            // sink type there must be repeated here.
            items = static_cast<xtream::RecordList<T> &>(stream->sink()).take();
            zlog(xtream::listParsedLine(q.label, items.size()));
        } else {
            // The result travels by pointer: a future hands out copies.
            auto future = QtConcurrent::run([body = response.utf8Body(), label = q.label, convert = q.convert] {
                auto out = std::make_shared<Decoded<T>>();
                // Counting walks the whole body, so it is done on the worker together with the
                // parsing.
                out->utf16Length = xtream::utf16Length(body);
                out->items = xtream::parseLargeJsonResponse<T>(body, label, convert, xtream::LineLog(&out->log));
                return out;
            });
            const auto decoded = co_await future;
            zlog(QStringLiteral("📥 Resposta recebida (%1 caracteres)").arg(decoded->utf16Length));
            // Replayed after the line with the length, so both branches log the receipt first and
            // the parsing second.
            xtream::replayLog(decoded->log);
            items = std::move(decoded->items);
        }
        zlog(q.foundLine.arg(items.size()));
        std::optional<QString> failure;
        // Covers a body with no list in it and also a list from which no record came out: both
        // leave items empty while the body is more than "[]". A real "[]" returns no items and no
        // failure.
        if (items.empty() && !isEmptyList(response.utf8Body()))
            failure = kUnreadableAnswer;
        // For the other record types this block is discarded at compile time, so they need not
        // have the members it uses.
        if constexpr (std::is_same_v<T, Channel>) {
            if (!items.empty()) {
                zlog(QStringLiteral("📺 Primeiros 5 canais:"));
                // With three channels this logs three lines. Name and ID go into one arg() call on
                // purpose: both markers are replaced in a single pass, so a channel called "TV %3"
                // keeps its text instead of receiving the ID.
                for (size_t i = 0; i < items.size() && i < 5; ++i)
                    zlog(QStringLiteral("   %1. %2 - ID: %3")
                             .arg(i + 1)
                             .arg(items[i].name, items[i].streamId.value_or(QStringLiteral("null"))));
            }
        }
        co_return ListOutcome<T>{std::move(items), std::move(failure)};
    } catch (const std::exception &e) {
        const QString error = account->mask(failureText(e));
        zlog(q.errorLine.arg(error));
        if constexpr (std::is_same_v<T, Channel>)
            zlog(QStringLiteral("   - URL: %1").arg(account->mask(url)));
        co_return ListOutcome<T>{{}, error};
    }
}

// Drops the failure, so an empty vector can mean an empty list or a failed query. The task is
// taken by value to live in this coroutine's frame; the getters return before it finishes, and a
// reference to their local would dangle.
template <typename T>
QCoro::Task<std::vector<T>> itemsOf(QCoro::Task<ListOutcome<T>> query)
{
    ListOutcome<T> outcome = co_await std::move(query);
    co_return std::move(outcome.items);
}

} // namespace

QCoro::Task<ListOutcome<Category>> XtreamService::fetchLiveCategories()
{
    // Static because this function is no coroutine: it returns the task while the query may still
    // be running, and a local description would be destroyed under runCategories' reference.
    static const CategoryQuery query{"get_live_categories", 10'000, QStringLiteral("📺 Buscando categorias live..."),
                                     QStringLiteral("✅ %1 categorias live encontradas"),
                                     QStringLiteral("❌ Nenhuma categoria live encontrada"),
                                     QStringLiteral("categorias live")};
    return runCategories(m_account, query);
}

QCoro::Task<ListOutcome<Category>> XtreamService::fetchMovieCategories()
{
    // Allowed 15 seconds, where the live and series categories have 10.
    static const CategoryQuery query{"get_vod_categories", 15'000, QStringLiteral("🎬 Buscando categorias de filmes..."),
                          QStringLiteral("✅ %1 categorias de filmes encontradas"),
                          QStringLiteral("❌ Nenhuma categoria de filmes encontrada - Status: %1"),
                          QStringLiteral("categorias filmes")};
    return runCategories(m_account, query);
}

QCoro::Task<ListOutcome<Category>> XtreamService::fetchSeriesCategories()
{
    static const CategoryQuery query{"get_series_categories", 10'000, QStringLiteral("📺 Buscando categorias de séries..."),
                          QStringLiteral("✅ %1 categorias de séries encontradas"),
                          QStringLiteral("❌ Nenhuma categoria de séries encontrada"),
                          QStringLiteral("categorias séries")};
    return runCategories(m_account, query);
}

// Callers that must tell an empty account from a failed request need fetchLiveCategories; the same
// split holds for each get and fetch pair below.
QCoro::Task<std::vector<Category>> XtreamService::getLiveCategories()
{
    auto query = fetchLiveCategories();
    return itemsOf(std::move(query));
}

QCoro::Task<std::vector<Category>> XtreamService::getMovieCategories()
{
    auto query = fetchMovieCategories();
    return itemsOf(std::move(query));
}

QCoro::Task<std::vector<Category>> XtreamService::getSeriesCategories()
{
    auto query = fetchSeriesCategories();
    return itemsOf(std::move(query));
}

// The filter is moved along by value until it rests in runList's frame, so the caller's string
// need not outlive the call.
QCoro::Task<std::vector<Channel>> XtreamService::getLiveStreams(std::optional<QString> categoryId)
{
    auto query = fetchLiveStreams(std::move(categoryId));
    return itemsOf(std::move(query));
}

QCoro::Task<std::vector<VodItem>> XtreamService::getMovies(std::optional<QString> categoryId)
{
    auto query = fetchMovies(std::move(categoryId));
    return itemsOf(std::move(query));
}

QCoro::Task<std::vector<SeriesItem>> XtreamService::getSeries(std::optional<QString> categoryId)
{
    auto query = fetchSeries(std::move(categoryId));
    return itemsOf(std::move(query));
}

QCoro::Task<ListOutcome<Channel>> XtreamService::fetchLiveStreams(std::optional<QString> categoryId)
{
    // Static for the same reason as the category queries: runList still reads the texts and the
    // converter after its awaits.
    static const ListQuery<Channel> query{"get_live_streams", QStringLiteral("live streams"),
                             QStringLiteral("📡 Buscando streams live..."),
                             QStringLiteral("❌ Nenhum stream live encontrado - Status: %1"),
                             QStringLiteral("✅ %1 streams live encontrados"),
                             QStringLiteral("❌ Erro buscar streams live: %1"), &Channel::fromJson};
    return runList<Channel>(m_account, query, std::move(categoryId));
}

QCoro::Task<ListOutcome<VodItem>> XtreamService::fetchMovies(std::optional<QString> categoryId)
{
    // The label appears only in the parsing log line, on the streamed and the fallback path alike.
    static const ListQuery<VodItem> query{"get_vod_streams", QStringLiteral("movies"), QStringLiteral("🎬 Buscando filmes..."),
                             QStringLiteral("❌ Nenhum filme encontrado - Status: %1"),
                             QStringLiteral("✅ %1 filmes encontrados"), QStringLiteral("❌ Erro buscar filmes: %1"),
                             &VodItem::fromJson};
    return runList<VodItem>(m_account, query, std::move(categoryId));
}

QCoro::Task<ListOutcome<SeriesItem>> XtreamService::fetchSeries(std::optional<QString> categoryId)
{
    static const ListQuery<SeriesItem> query{"get_series", QStringLiteral("series"), QStringLiteral("📺 Buscando séries..."),
                                QStringLiteral("❌ Nenhuma série encontrada - Status: %1"),
                                QStringLiteral("✅ %1 séries encontradas"), QStringLiteral("❌ Erro buscar séries: %1"),
                                &SeriesItem::fromJson};
    return runList<SeriesItem>(m_account, query, std::move(categoryId));
}
