#include "catchup_forms.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/http_client.h"
#include "core/log.h"
#include "services/xtream_service.h"

namespace catchup {

namespace {

// Takes the status and wants nothing of an archive's body; a refusal's short
// text is read to its end.
class StatusOnly : public HttpBodyObserver {
public:
    void started(int status, const QByteArray &, qint64) override { m_status = status; }
    void received(const char *, qsizetype) override {}
    bool wantsMore() const override { return m_status < 200 || m_status >= 300; }
    int status() const { return m_status; }

private:
    int m_status = 0;
};

bool refused(int status) { return status >= 400 && status < 500; }
bool answered(int status) { return status >= 200 && status < 400; }

} // namespace

QCoro::Task<int> answerStatus(QString url, std::function<QString(const QString &)> mask)
{
    auto observer = std::make_shared<StatusOnly>();
    HttpRequestOptions options(XtreamService::userAgentHeaders(), {}, kFormCheckMs);
    options.bodyObserver = observer;
    options.keepBody = false;
    try {
        auto get = HttpClient::shared().get(QUrl(url), std::move(options));
        const HttpResponse response = co_await std::move(get);
        co_return response.status;
    } catch (const std::exception &e) {
        // Stopped once the status was in: the answer is known.
        if (observer->status() == 0)
            zlog(QStringLiteral("⚠️ Catch-up: sem resposta do painel: %1").arg(mask(failureText(e))));
    }
    co_return observer->status();
}

QCoro::Task<QString> playableAddress(std::shared_ptr<CatchupAccountState> state, CatchupAddresses addresses,
                                     QString streamId, QDateTime start, int minutes)
{
    if (state->form)
        co_return addresses.address(*state->form, streamId, start, minutes);
    const auto mask = [addresses](const QString &text) { return addresses.masked(text); };
    const QString path = addresses.address(CatchupForm::Path, streamId, start, minutes);
    const int pathStatus = co_await answerStatus(path, mask);
    if (answered(pathStatus)) {
        state->form = CatchupForm::Path;
        co_return path;
    }
    if (!refused(pathStatus))
        co_return path; // no answer: the player's own attempts follow
    const QString query = addresses.address(CatchupForm::Query, streamId, start, minutes);
    const int queryStatus = co_await answerStatus(query, mask);
    zlog(QStringLiteral("↪️ Catch-up: o painel respondeu %1 à forma caminho e %2 à forma consulta")
             .arg(pathStatus)
             .arg(queryStatus));
    if (answered(queryStatus)) {
        state->form = CatchupForm::Query;
        co_return query;
    }
    // Both refused (a programme the archive lacks): nothing learnt of the account.
    co_return path;
}

} // namespace catchup
