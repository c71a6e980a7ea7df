// The catalogue's loading chain: the playlist service built from the approval
// answer, the connection test, the categories, the lists of a tab or a
// category (decoded off the UI thread), and the error view's automatic retries.

#include "catalogue/catalogue_browser.h"

#include "core/failure.h"
#include "core/log.h"
#include "services/device_service.h"
#include "services/playlist_factory.h"
#include "services/xtream_service.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <iterator>

using namespace content;

namespace {

using Json = nlohmann::ordered_json;

// Stands in for a list that isn't loaded yet. The pointer is never null and the object is const,
// so every type and category can share this one instance. It has no items, and ContentList::filter
// returns early for that case, before it would look at the search keys.
const ContentListPtr &emptyList()
{
    static const ContentListPtr empty = std::make_shared<const ContentList>();
    return empty;
}

// Builds the shown form of a catalogue answer (items and search keys) on a
// worker: lower-casing 100,000 names is too slow for the UI thread.
template <typename T>
QCoro::Task<ContentListPtr> toContentList(std::vector<T> records)
{
    // The records move into the worker's lambda, so the worker owns them and nothing is shared
    // with the waiting coroutine. The lambda is mutable because a captured vector can only be
    // moved on from a non-const closure.
    auto future = QtConcurrent::run(
        [records = std::move(records)]() mutable { return ContentList::from(std::move(records)); });
    ContentListPtr list = co_await future;
    co_return list;
}

// The items of a query, or its failure raised: a list the server could not
// give is a loading failure, not an empty catalogue.
template <typename T>
QCoro::Task<ContentListPtr> listOf(QCoro::Task<ListOutcome<T>> query)
{
    ListOutcome<T> outcome = co_await std::move(query);
    if (outcome.failure)
        throw AppException(QStringLiteral("Falha ao carregar a lista: %1").arg(*outcome.failure));
    co_return co_await toContentList(std::move(outcome.items));
}

// The categories of a query, or its failure raised: categories the server
// could not give are a loading failure, not an account without any.
QCoro::Task<std::vector<Category>> categoriesOf(QCoro::Task<ListOutcome<Category>> query)
{
    ListOutcome<Category> outcome = co_await std::move(query);
    if (outcome.failure)
        throw AppException(*outcome.failure);
    co_return std::move(outcome.items);
}

// The pause before the error view's next automatic retry, after `retries` of
// them without a load that succeeded: 5, 10, 20 and 30 s, then 30 s each.
qint64 autoRetryDelayMs(int retries)
{
    constexpr qint64 delaysMs[] = {5'000, 10'000, 20'000, 30'000};
    constexpr int steps = int(std::size(delaysMs));
    // The clamp keeps the index inside the table: 0 retries give 5 s, 2 give 20 s, and both 3 and
    // 9 give the last entry, 30 s.
    return delaysMs[std::clamp(retries, 0, steps - 1)];
}
// The countdown's step. The delays above are whole multiples of it, so dividing them by it gives
// exact seconds.
constexpr qint64 kAutoRetryTickMs = 1'000;

// The items of a type, of one category or all of them; an unknown type has none.
QCoro::Task<ContentListPtr> fetchContent(std::shared_ptr<IPlaylistService> service, QString type,
                                         std::optional<QString> categoryId)
{
    // The service is taken by value, so the coroutine holds its own reference and the object
    // outlives the request even if the unit replaces its service meanwhile.
    if (!service)
        throw AppException(QStringLiteral("Serviço de playlist indisponível"));
    if (type == kLive) {
        auto query = service->fetchLiveStreams(categoryId);
        co_return co_await listOf(std::move(query));
    }
    if (type == kMovie) {
        auto query = service->fetchMovies(categoryId);
        co_return co_await listOf(std::move(query));
    }
    if (type == kSeries) {
        auto query = service->fetchSeries(categoryId);
        co_return co_await listOf(std::move(query));
    }
    // A null pointer, unlike an empty list, means that nothing was asked for.
    // loadAllContentForType then keeps the list it has, and loadCategoryContent puts the shared
    // empty list in its place.
    co_return ContentListPtr();
}

// A colour from the provider's text: every "#" becomes "0xFF"; the result is
// an integer (hexadecimal after "0x", decimal otherwise) whose low 32 bits
// are alpha, red, green and blue.
std::optional<QColor> parseProviderColor(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    QString text = value;
    // The added FF is an opaque alpha for six digits: "#FF8800" becomes 0xFFFF8800. With eight
    // digits it lands above the low 32 bits and is cut off at the end: "#80FF8800" becomes
    // 0xFF80FF8800, which leaves 80FF8800, alpha 0x80.
    text.replace(QLatin1Char('#'), QStringLiteral("0xFF"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    quint64 magnitude = 0;
    // Group 2 holds hexadecimal digits and group 3 decimal ones, and exactly one of them is filled
    // after a match. Text too large for 64 bits clears ok and yields no colour; decimal text must
    // also fit a signed 64-bit number.
    if (m.capturedLength(2) > 0) {
        magnitude = m.captured(2).toULongLong(&ok, 16);
    } else {
        magnitude = m.captured(3).toULongLong(&ok, 10);
        ok = ok && magnitude <= quint64(std::numeric_limits<qint64>::max());
    }
    if (!ok)
        return std::nullopt;
    // A negative number takes its two's complement form, so "-1" becomes all ones, opaque white,
    // and "-65536" becomes 0xFFFF0000, opaque red.
    const quint64 bits = m.captured(1) == QLatin1String("-") ? (~magnitude + 1) : magnitude;
    return QColor::fromRgba(QRgb(quint32(bits & 0xFFFFFFFFu)));
}

} // namespace
// Runs the whole chain: service, connection test, categories, lists. The awaited steps catch their
// own failures and report them through m_errorMessage, so a normal return from testConnection
// doesn't mean success. The catch here deals with what fails before that, such as incomplete
// credentials.
QCoro::Task<void> BrowsingUnit::initializeFromApprovalData()
{
    // The unit can be destroyed while the coroutine is suspended, and the pointer then reads null.
    // After each await it must be tested before any member is touched, m_disposed included, which
    // is why it comes first in the condition.
    QPointer<BrowsingUnit> self(this);
    m_isLoading = true;
    m_errorMessage.clear();
    changed();
    try {
        const Json &approval = m_approval;
        Json config = Json::object();
        // Indexing a const JSON object with a missing key is undefined, so contains() must come
        // before each []. Without a usable block, config stays an empty object.
        if (approval.is_object() && approval.contains("xtream_config") && approval["xtream_config"].is_object())
            config = approval["xtream_config"];
        const QString server = jsonTextOf(config, "server");
        const QString username = jsonTextOf(config, "username");
        const QString password = jsonTextOf(config, "password");
        const QString type = jsonTextOf(config, "playlist_type", QStringLiteral("xtream"));
        if (server.isEmpty() || username.isEmpty() || password.isEmpty())
            throw AppException(QStringLiteral("❌ Credenciais Xtream incompletas"));

        setupProviderColors();

        // The four values go into one arg() call, which substitutes in a single pass: a "%2"
        // inside a server or user name isn't taken for a placeholder. The password is masked
        // before it reaches the log.
        zlog(QStringLiteral("🔧 Criando serviço de playlist (%1) - servidor: %2, usuário: %3, senha: %4")
                 .arg(type, server, username, maskPassword(password)));
        std::shared_ptr<IPlaylistService> service =
            PlaylistFactory::createPlaylistService(PlaylistFactory::ServiceConfig{type, server, username, password});
        m_playlistService = service;
        if (!m_playlistService)
            throw AppException(QStringLiteral("Não foi possível criar o serviço de playlist"));

        co_await testConnection();
        if (!self || self->m_disposed)
            co_return;
        // The catalogue is back: the next failure starts the automatic retries afresh.
        if (m_errorMessage.isEmpty())
            m_autoRetries = 0;
        // After a failed connection test the loading flag is still set, and followErrorView counts
        // the error as shown only once it is cleared here. When loadCategories ran to its end, the
        // flag is already false.
        m_isLoading = false;
        changed();
    } catch (const std::exception &e) {
        if (self && !self->m_disposed)
            endStartup(QStringLiteral("❌ Erro ao inicializar conteúdo: %1"), QStringLiteral("Erro ao carregar conteúdo: %1"),
                       failureText(e));
    }
}

// Both texts are templates whose %1 receives the error. The flag and the message change before the
// single changed(), so a listener never sees loading ended without its error.
void BrowsingUnit::endStartup(const QString &logLine, const QString &message, const QString &error)
{
    zlog(logLine.arg(error));
    m_isLoading = false;
    m_errorMessage = message.arg(error);
    changed();
}

// Brings the countdown in line with the error view. It acts only when the two disagree, so
// repeated calls during a countdown don't restart it.
void BrowsingUnit::followErrorView()
{
    const bool shown = !m_isLoading && !m_errorMessage.isEmpty() && !m_disposed;
    const bool counting = m_autoRetrySeconds > 0;
    if (shown == counting)
        return;
    if (!shown) {
        // A retry started (or the screen closed): the countdown ends; the
        // automatic retries made so far still count.
        m_autoRetryTicker->stop();
        m_autoRetrySeconds = 0;
        emit autoRetryChanged();
        return;
    }
    if (!m_autoRetryTicker) {
        m_autoRetryTicker = Clock::instance().createTimer();
        connect(m_autoRetryTicker.get(), &ClockTimer::timeout, this, [this] { autoRetryTick(); });
    }
    const qint64 delayMs = autoRetryDelayMs(m_autoRetries);
    m_autoRetrySeconds = int(delayMs / kAutoRetryTickMs);
    zlog(QStringLiteral("⏳ Nova tentativa automática em %1 s").arg(m_autoRetrySeconds));
    m_autoRetryTicker->start(kAutoRetryTickMs);
    emit autoRetryChanged();
}

// Counts down once a second. From 5 s, four ticks show 4, 3, 2 and 1, and the fifth starts the
// retry.
void BrowsingUnit::autoRetryTick()
{
    if (m_disposed) {
        m_autoRetryTicker->stop();
        return;
    }
    if (m_autoRetrySeconds > 1) {
        --m_autoRetrySeconds;
        emit autoRetryChanged();
        return;
    }
    m_autoRetryTicker->stop();
    m_autoRetrySeconds = 0;
    // Counted before the attempt, so that if it fails, the next countdown takes the next longer
    // delay. Only a load that ends without an error sets it back to zero.
    ++m_autoRetries;
    zlog(QStringLiteral("🔄 Nova tentativa automática (%1ª)").arg(m_autoRetries));
    emit autoRetryChanged();
    // The returned task is dropped on purpose of the design of QCoro: its coroutines start at once
    // and run on without their task object.
    initializeFromApprovalData();
}

// Reads the provider's name and colour if the answer has them; otherwise the current values stay.
// It doesn't call changed() itself but relies on the caller's later one. A colour that can't be
// parsed is only logged and doesn't stop the startup.
void BrowsingUnit::setupProviderColors()
{
    const Json &approval = m_approval;
    if (!approval.is_object() || !approval.contains("provider") || approval["provider"].is_null())
        return;
    const Json &provider = approval["provider"];
    m_providerName = jsonTextOf(provider, "provider_name", QStringLiteral("Player"));
    if (!provider.is_object() || !provider.contains("primary_color") || provider["primary_color"].is_null())
        return;
    const QString value = jsonTextForm(provider["primary_color"]);
    if (const std::optional<QColor> color = parseProviderColor(value))
        m_providerColor = *color;
    else
        zlog(QStringLiteral("❌ Erro ao parsear cor primária: %1").arg(value));
}

QCoro::Task<void> BrowsingUnit::testConnection()
{
    QPointer<BrowsingUnit> self(this);
    // A reference of its own keeps this service alive across the await, even if a new start
    // replaces m_playlistService.
    std::shared_ptr<IPlaylistService> service = m_playlistService;
    try {
        zlog(QStringLiteral("🔌 Testando conexão com o servidor..."));
        const bool ok = co_await service->testConnection();
        if (!self || self->m_disposed)
            co_return;
        // A plain "no" is raised as an exception so that it takes the same path as a network
        // error: log, message, disconnected state.
        if (!ok)
            throw AppException(QStringLiteral("Falha na conexão com o servidor"));
        zlog(QStringLiteral("✅ Conexão estabelecida"));
        m_isConnected = true;
        m_playlistType = QStringLiteral("xtream");
        changed();
    } catch (const std::exception &e) {
        if (!self || self->m_disposed)
            co_return;
        const QString error = failureText(e);
        zlog(QStringLiteral("❌ Erro na conexão: %1").arg(error));
        m_errorMessage = QStringLiteral("Erro ao conectar: %1").arg(error);
        m_isConnected = false;
        changed();
        co_return;
    }
    // Outside the try block, and reached only after a successful test. loadCategories words its
    // own errors, so they aren't reported as connection failures.
    co_await loadCategories();
}

QCoro::Task<void> BrowsingUnit::loadCategories()
{
    QPointer<BrowsingUnit> self(this);
    std::shared_ptr<IPlaylistService> service = m_playlistService;
    try {
        zlog(QStringLiteral("📂 Carregando categorias..."));
        auto liveQuery = service->fetchLiveCategories();
        std::vector<Category> live = co_await categoriesOf(std::move(liveQuery));
        if (!self || self->m_disposed)
            co_return;
        auto movieQuery = service->fetchMovieCategories();
        std::vector<Category> movie = co_await categoriesOf(std::move(movieQuery));
        if (!self || self->m_disposed)
            co_return;
        auto seriesQuery = service->fetchSeriesCategories();
        std::vector<Category> series = co_await categoriesOf(std::move(seriesQuery));
        if (!self || self->m_disposed)
            co_return;
        // The members change only once all three answers are in. If one query fails, the exception
        // skips this part and the earlier categories stay whole.
        m_categories.clear();
        m_categories[kLive] = std::move(live);
        m_categories[kMovie] = std::move(movie);
        m_categories[kSeries] = std::move(series);
        zlog(QStringLiteral("📂 Categorias carregadas - ao vivo: %1, filmes: %2, séries: %3")
                 .arg(m_categories[kLive].size())
                 .arg(m_categories[kMovie].size())
                 .arg(m_categories[kSeries].size()));
        initializeCategoryStructures();

        // Read once, because the user may change tabs during the await below. The list and the
        // category that follow then belong to the same type.
        const QString type = getCurrentType();
        if (!m_categories[type].empty()) {
            co_await loadAllContentForType(type);
            if (!self || self->m_disposed)
                co_return;
        }
        m_isLoading = false;
        changed();
        // A retry keeps the chosen category: its list was dropped with the
        // others, so it is read again rather than shown empty.
        if (m_errorMessage.isEmpty() && m_selectedCategoryId) {
            const std::vector<Category> &shown = m_categories[type];
            // A copy, as loadCategoryContent assigns m_selectedCategoryId itself. The id is looked
            // up first because the new answer may no longer contain that category.
            const QString id = *m_selectedCategoryId;
            if (std::any_of(shown.begin(), shown.end(), [&](const Category &c) { return c.id == id; }))
                co_await loadCategoryContent(id, type);
        }
    } catch (const std::exception &e) {
        if (self && !self->m_disposed)
            endStartup(QStringLiteral("❌ Erro ao carregar categorias: %1"), QStringLiteral("Erro ao carregar categorias: %1"),
                       failureText(e));
    }
}

// Must run after m_categories is filled, since the loading flags come from it. It drops the lists
// of every type but leaves m_selectedCategoryId alone, which lets a retry reopen the chosen
// category.
void BrowsingUnit::initializeCategoryStructures()
{
    for (const QString &type : typeKeys()) {
        m_categoryContent[type] = emptyList();
        m_allContent[type] = emptyList();
        m_categoryContentOf.erase(type);
    }
    for (const auto &[type, categories] : m_categories) {
        for (const Category &c : categories)
            m_categoryLoading[c.id] = false;
    }
}

// The type is passed by value because a reference could dangle once the coroutine suspends.
QCoro::Task<void> BrowsingUnit::loadAllContentForType(QString type)
{
    QPointer<BrowsingUnit> self(this);
    std::shared_ptr<IPlaylistService> service = m_playlistService;
    m_isLoadingContent = true;
    changed();
    try {
        ContentListPtr list = co_await fetchContent(service, type, std::nullopt);
        if (!self || self->m_disposed)
            co_return;
        if (list)
            m_allContent[type] = list;
        zlog(QStringLiteral("📦 %1 itens carregados (%2)").arg(list ? list->items.size() : 0).arg(type));
        m_isLoadingContent = false;
        changed();
        emit listLoaded();
    } catch (const std::exception &e) {
        if (!self || self->m_disposed)
            co_return;
        const QString error = failureText(e);
        zlog(QStringLiteral("❌ Erro ao carregar conteúdo (%1): %2").arg(type, error));
        m_isLoadingContent = false;
        // The list could not be read: the error view and its retry, never an
        // empty catalogue.
        m_errorMessage = QStringLiteral("Erro ao carregar conteúdo: %1").arg(error);
        changed();
    }
}

QCoro::Task<void> BrowsingUnit::loadCategoryContent(QString categoryId, QString type)
{
    if (m_categoryLoading[categoryId])
        co_return;
    QPointer<BrowsingUnit> self(this);
    std::shared_ptr<IPlaylistService> service = m_playlistService;
    // Set before the await, so that a second request for the same category returns at once. Both
    // the success and the failure path must clear it, or the category could not be loaded again.
    m_categoryLoading[categoryId] = true;
    m_selectedCategoryId = categoryId;
    m_isLoadingContent = true;
    changed();
    try {
        zlog(QStringLiteral("📂 Carregando categoria %1 (%2)").arg(categoryId, type));
        ContentListPtr list = co_await fetchContent(service, type, categoryId);
        if (!list)
            list = emptyList();
        if (!self || self->m_disposed)
            co_return;
        // Answers can arrive out of order. If category A is chosen and then B, a late answer for A
        // no longer matches the selection and its list is dropped instead of replacing B's.
        if (m_selectedCategoryId == categoryId) {
            m_categoryContent[type] = list;
            m_categoryContentOf[type] = categoryId;
            zlog(QStringLiteral("📦 %1 itens na categoria %2").arg(list->items.size()).arg(categoryId));
        }
        m_isLoadingContent = false;
        m_categoryLoading[categoryId] = false;
        changed();
        emit listLoaded();
    } catch (const std::exception &e) {
        if (!self || self->m_disposed)
            co_return;
        const QString error = failureText(e);
        zlog(QStringLiteral("❌ Erro ao carregar categoria %1: %2").arg(categoryId, error));
        m_isLoadingContent = false;
        m_categoryLoading[categoryId] = false;
        m_errorMessage = QStringLiteral("Erro ao carregar conteúdo: %1").arg(error);
        changed();
    }
}
