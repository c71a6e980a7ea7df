#include "media/media_error.h"

namespace {

// " (line)" after a text, when the engine logged why.
QString because(const QString &lastLog)
{
    return lastLog.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lastLog);
}

QString engineFailure(const MediaError &e)
{
    return QStringLiteral("Não foi possível reproduzir o vídeo: %1").arg(e.reason) + because(e.lastLog);
}

} // namespace

QString MediaError::text() const
{
    switch (kind) {
    case Kind::EngineUnavailable:
        return QStringLiteral("Não foi possível iniciar o reprodutor de vídeo");
    case Kind::EngineShutDown:
        return QStringLiteral("O reprodutor de vídeo foi encerrado");
    case Kind::LoadRejected:
    case Kind::OpenFailed:
    case Kind::SeekRejected:
        return engineFailure(*this);
    case Kind::EndedBeforeFirstFrame:
        return QStringLiteral("O vídeo terminou antes do primeiro quadro") + because(lastLog);
    case Kind::Drop:
        // A drop the engine called an error reads as one; a clean end of a
        // stream that should have gone on, as an interruption.
        return reason.isEmpty() ? QStringLiteral("A transmissão foi interrompida") + because(lastLog) : engineFailure(*this);
    case Kind::ConnectionCut:
        return QStringLiteral("o servidor fechou a conexão %1 vezes").arg(count);
    case Kind::Disposed:
        return QStringLiteral("O reprodutor foi descartado");
    case Kind::NotOpen:
        return QStringLiteral("O vídeo ainda não foi aberto");
    case Kind::NotSeekable:
        return QStringLiteral("Este vídeo não permite avançar ou voltar");
    case Kind::Superseded:
        return QStringLiteral("Uma nova tentativa substituiu esta");
    case Kind::GaveUp:
        return reason;
    }
    return reason;
}
